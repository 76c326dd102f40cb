// Creating the program's own new output files.
#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/folder_rights.h"
#include "platform/os_error.h"

namespace tarnel::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

Result<bool> create_folder(const fs::path& path, unsigned mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0) return true;
  if (errno == EEXIST) return false;
  return last_os_error();
}

Result<void> create_folders_within(const fs::path& folder) {
  // The levels to make, the deepest first, up to the first that exists.
  std::vector<fs::path> missing;
  struct stat st {};
  // As written: ".." is the system's to resolve, after the link before it.
  fs::path level = folder;
  while (!level.empty() && !level.has_filename() && level.has_relative_path()) level = level.parent_path();
  while (!level.empty() && ::stat(level.c_str(), &st) != 0) {
    if (errno != ENOENT) return last_os_error();
    // A link that leads nowhere holds the name: no folder is made through it.
    if (::lstat(level.c_str(), &st) == 0) return os_error(ENOTDIR);
    missing.push_back(level);
    const fs::path parent = level.parent_path();
    if (parent == level) break;
    level = parent;
  }
  if (missing.empty()) return S_ISDIR(st.st_mode) || folder.empty() ? Result<void>() : os_error(ENOTDIR);
  // The working folder when a relative path starts with a missing level.
  if (level.empty() && ::stat(".", &st) != 0) return last_os_error();
  if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Never writable by other accounts, whatever the folder it is made in
    // lets them do (a shared 1777 one): documents are filed into it. The
    // group keeps its write right only when the group the folder gets (its
    // parent's when that one passes its group on) is the user's alone.
    mode_t mode = st.st_mode & (S_ISVTX | 0777) & ~S_IWOTH;
    const gid_t group = (st.st_mode & S_ISGID) ? st.st_gid : ::getegid();
    if ((mode & S_IWGRP) && !group_is_owners_alone(group, ::geteuid())) mode &= ~S_IWGRP;
    if (!(mode & S_IWGRP)) mode &= ~S_ISVTX;
    if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) return last_os_error();
    // Made here, or by someone else meanwhile: what stands there now is
    // the next level's parent, and gives its bits.
    if (::stat(it->c_str(), &st) != 0) return last_os_error();
    if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
  }
  return {};
}

Result<UniqueFd> create_new_file(const fs::path& path, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), kNewFileFlags, static_cast<mode_t>(mode & 07777)));
  if (!fd.valid()) return last_os_error();
  return fd;
}

unsigned copy_mode_of(std::span<const fs::path> originals) {
  unsigned mode = 0777;
  for (const fs::path& original : originals) {
    struct stat st {};
    mode &= ::stat(original.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 0600u;
  }
  return mode;
}

unsigned copy_mode_of_open(int original) {
  struct stat st {};
  return ::fstat(original, &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 0600u;
}

unsigned folder_mode_for(unsigned file_mode) {
  return file_mode | ((file_mode & 0444) >> 2);
}

Result<UniqueFd> open_own_file_to_append(const fs::path& path, bool fresh) {
  const int flags =
      O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (fresh ? O_EXCL : 0);
  UniqueFd fd(::open(path.c_str(), flags, 0600));
  if (!fd.valid()) return last_os_error();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return last_os_error();
  if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
  if (st.st_uid != ::geteuid()) return AppError::invalid(path.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), st.st_mode & 0700) != 0) return last_os_error();
  return fd;
}

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void> copy_data(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) return {};
    TRY(write_all(to, std::string_view(buffer, static_cast<size_t>(n))));
  }
}

Result<void> sync_and_close(UniqueFd fd) {
  if (::fsync(fd.get()) != 0) return last_os_error();
  if (::close(fd.release()) != 0) return last_os_error();
  return {};
}

}  // namespace tarnel::platform
