// The ownership and write rights of the folders documents are filed into.
#include "platform/folder_trust.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/utf8.h"
#include "platform/file_write.h"
#include "platform/os_error.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

// A buffer for the reentrant account look-ups, as large as the system says.
std::vector<char> lookup_buffer(int name) {
  const long size = ::sysconf(name);
  return std::vector<char>(size > 0 ? static_cast<size_t>(size) : 16384);
}

bool owned_by_user_or_root(const struct stat& st) {
  return st.st_uid == ::geteuid() || st.st_uid == 0;
}

bool writable_by_others(const struct stat& st) {
  if (st.st_mode & S_IWOTH) return true;
  return (st.st_mode & S_IWGRP) && !group_is_users_alone(st.st_gid);
}

// Walks `folder` and each level above it to "/", by lstat, so that a link is
// looked at itself (its target is checked along the real path).
// `itself`: `folder` is the one asked about, not one above it.
Result<std::optional<DoubtedFolder>> walk(const fs::path& folder, bool itself) {
  bool deepest = itself;
  for (fs::path level = folder;; level = level.parent_path()) {
    struct stat st {};
    if (::lstat(level.c_str(), &st) != 0) return last_os_error();
    if (!owned_by_user_or_root(st)) return DoubtedFolder{level, FolderDoubt::OtherOwner};
    // A link's own bits mean nothing; who may replace it is its folder's
    // question, asked at the next level.
    if (!S_ISLNK(st.st_mode) && writable_by_others(st) && (deepest || !(st.st_mode & S_ISVTX)))
      return DoubtedFolder{level, FolderDoubt::OpenToOthers};
    deepest = false;
    if (level == level.parent_path() || !level.has_relative_path()) break;
  }
  return std::optional<DoubtedFolder>();
}

// doubt_about_folder, for `folder` itself or for it as the folder above
// what is to be made in it.
Result<std::optional<DoubtedFolder>> doubt(const fs::path& folder, bool itself) {
  std::error_code ec;
  const fs::path given = fs::absolute(folder, ec).lexically_normal();
  if (ec) return os_error(ec.value());
  fs::path checked = given;
  if (!checked.has_filename() && checked.has_relative_path()) checked = checked.parent_path();
  TRY_ASSIGN(auto along_given, walk(checked, itself));
  if (along_given) return along_given;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(checked.c_str(), nullptr), &std::free);
  if (!real) return last_os_error();
  return walk(fs::path(real.get()), itself);
}

}  // namespace

bool group_is_users_alone(gid_t gid) {
  const uid_t uid = ::geteuid();
  struct passwd pw {};
  struct passwd* user = nullptr;
  std::vector<char> pw_buffer = lookup_buffer(_SC_GETPW_R_SIZE_MAX);
  while (::getpwuid_r(uid, &pw, pw_buffer.data(), pw_buffer.size(), &user) == ERANGE)
    pw_buffer.resize(pw_buffer.size() * 2);
  if (!user || user->pw_gid != gid) return false;
  struct group gr {};
  struct group* group = nullptr;
  std::vector<char> gr_buffer = lookup_buffer(_SC_GETGR_R_SIZE_MAX);
  while (::getgrgid_r(gid, &gr, gr_buffer.data(), gr_buffer.size(), &group) == ERANGE)
    gr_buffer.resize(gr_buffer.size() * 2);
  if (!group || !group->gr_name || std::strcmp(group->gr_name, user->pw_name) != 0) return false;
  for (char** member = group->gr_mem; member && *member; ++member)
    if (std::strcmp(*member, user->pw_name) != 0) return false;
  return true;
}

Result<std::optional<DoubtedFolder>> doubt_about_folder(const fs::path& folder) {
  return doubt(folder, true);
}

Result<std::optional<DoubtedFolder>> make_trusted_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path level = fs::absolute(folder, ec).lexically_normal();
  if (ec) return os_error(ec.value());
  struct stat st {};
  while (::lstat(level.c_str(), &st) != 0 && errno == ENOENT && level.has_relative_path())
    level = level.parent_path();
  // A level that cannot be asked now is asked again, with the rest, once
  // the folder is made; making it says what is wrong with it.
  // Where levels are still to be made, the deepest that exists is asked as
  // the folder above them: a shared one may be open to all when sticky.
  const bool complete = level == fs::absolute(folder, ec).lexically_normal();
  if (auto before = doubt(level, complete); before && *before) return before;
  TRY(create_folders_within(folder));
  return doubt_about_folder(folder);
}

std::string folder_doubt_text(const DoubtedFolder& doubted) {
  const std::string path = path_text_lossy(doubted.folder);
  switch (doubted.doubt) {
    case FolderDoubt::OtherOwner:
      return fmt::format("the folder {} belongs to another user", path);
    case FolderDoubt::OpenToOthers:
      break;
  }
  return fmt::format("other users can change the folder {}", path);
}

}  // namespace tarnel::platform
