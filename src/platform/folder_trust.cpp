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
#include "platform/folder_rights.h"
#include "platform/os_error.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

bool owned_by_user_or_root(const struct stat& st) {
  return st.st_uid == ::geteuid() || st.st_uid == 0;
}

// Walks `folder` and each level above it to "/", by lstat, so that a link is
// looked at itself (its target is checked along the real path). `use`: what
// the program does with `folder` itself; the levels above only hold it.
Result<std::optional<DoubtedFolder>> walk(const fs::path& folder, FolderUse use, bool itself,
                                          const std::vector<FuseMount>& mounts) {
  bool deepest = itself;
  for (fs::path level = folder;; level = level.parent_path()) {
    struct stat st {};
    if (::lstat(level.c_str(), &st) != 0) return last_os_error();
    if (!owned_by_user_or_root(st)) return DoubtedFolder{level, FolderDoubt::OtherOwner};
    // A link's own bits mean nothing; who may replace it is its folder's
    // question, asked at the next level.
    if (!S_ISLNK(st.st_mode)) {
      // What a FUSE mount says of its folders is its mounter's word, the
      // sticky bit too.
      if (on_foreign_fuse_mount(st, mounts)) return DoubtedFolder{level, FolderDoubt::OpenToOthers};
      if (deepest || !(st.st_mode & S_ISVTX)) {
        TRY_ASSIGN(bool open, others_can_change(level, st, level == folder ? use : FolderUse::Holds));
        if (open) return DoubtedFolder{level, FolderDoubt::OpenToOthers};
      }
    }
    deepest = false;
    if (level == level.parent_path() || !level.has_relative_path()) break;
  }
  return std::optional<DoubtedFolder>();
}

// `folder` made absolute as it is written: ".." is the kernel's to resolve,
// after the link before it ("own/link/.." is the folder above the link's
// target, not "own").
Result<fs::path> absolute_as_written(const fs::path& folder) {
  std::error_code ec;
  fs::path path = fs::absolute(folder, ec);
  if (ec) return os_error(ec.value());
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// doubt_about_folder, for `folder` itself or for it as the folder above
// what is to be made in it.
Result<std::optional<DoubtedFolder>> doubt(const fs::path& folder, bool itself) {
  TRY_ASSIGN(const fs::path checked, absolute_as_written(folder));
  const FolderUse use = itself ? FolderUse::Holds : FolderUse::MakesLevelsIn;
  const std::vector<FuseMount> mounts = read_fuse_mounts();
  TRY_ASSIGN(auto along_given, walk(checked, use, itself, mounts));
  if (along_given) return along_given;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(checked.c_str(), nullptr), &std::free);
  if (!real) return last_os_error();
  return walk(fs::path(real.get()), use, itself, mounts);
}

}  // namespace

Result<std::optional<DoubtedFolder>> doubt_about_folder(const fs::path& folder) {
  return doubt(folder, true);
}

Result<std::optional<DoubtedFolder>> doubt_about_place(const fs::path& folder) {
  TRY_ASSIGN(const fs::path written, absolute_as_written(folder));
  fs::path level = written;
  struct stat st {};
  while (::lstat(level.c_str(), &st) != 0 && errno == ENOENT && level.has_relative_path())
    level = level.parent_path();
  // A level that cannot be asked now is asked again, with the rest, once
  // the folder is made; making it says what is wrong with it.
  // Where levels are still to be made, the deepest that exists is asked as
  // the folder above them: a shared one may be open to all when sticky, and
  // its default ACL is what they would be given.
  auto before = doubt(level, level == written);
  if (!before) return std::optional<DoubtedFolder>();
  return before;
}

Result<std::optional<DoubtedFolder>> make_trusted_folder(const fs::path& folder) {
  TRY_ASSIGN(auto before, doubt_about_place(folder));
  if (before) return before;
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
