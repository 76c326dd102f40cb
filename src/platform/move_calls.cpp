// The system calls a move rests on, each in the one form a move may use
// (no-replace renames, folder syncs), and the seams through which a test
// stages a file system or acts at a step of a move.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/log.h"
#include "platform/move_parts.h"
#include "platform/os_error.h"

namespace tarnel::platform {

namespace {

RenameCalls& rename_calls() {
  static RenameCalls calls;
  return calls;
}

std::function<void(MoveStep)>& move_step_hook() {
  static std::function<void(MoveStep)> hook;
  return hook;
}

}  // namespace

void set_move_step_hook(std::function<void(MoveStep)> hook) {
  move_step_hook() = std::move(hook);
}

void set_rename_calls(RenameCalls calls) {
  rename_calls() = std::move(calls);
}

namespace move_parts {

namespace fs = std::filesystem;

log::Logger fsops_log() {
  return log::get("tarnel_lib::fsops");
}

fs::path folder_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Makes a rename or unlink in `folder` durable. A failure is only logged: the
// directory change has happened and callers must not think otherwise.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0)
    fsops_log()->warn("couldn't sync the folder {}: {}", folder, os_error(errno));
  if (fd >= 0) ::close(fd);
}

void sync_folder(int dirfd, const fs::path& folder) {
  if (::fsync(dirfd) != 0) fsops_log()->warn("couldn't sync the folder {}: {}", folder, os_error(errno));
}

int call_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if (const auto& call = rename_calls().renameat2) return call(from_dir, from, to_dir, to, flags);
  return ::renameat2(from_dir, from, to_dir, to, flags);
}

int call_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (const auto& call = rename_calls().linkat) return call(from_dir, from, to_dir, to, flags);
  return ::linkat(from_dir, from, to_dir, to, flags);
}

// For file systems without RENAME_NOREPLACE: link(2) fails on an existing
// target just the same, and the old name is then dropped. Returns 0 or errno.
int link_then_unlink(int from_dir, const char* from, int to_dir, const char* to) {
  if (call_linkat(from_dir, from, to_dir, to, 0) != 0) return errno;
  if (::unlinkat(from_dir, from, 0) != 0) {
    const int err = errno;
    ::unlinkat(to_dir, to, 0);  // the link we just made; the file keeps its old name
    return err;
  }
  return 0;
}

// renameat2 with RENAME_NOREPLACE; where the file system does not offer it
// (EINVAL), a hard link does the same job. Returns 0 or errno; EINVAL or
// ENOSYS when the file system offers neither (see no_replace_unsupported).
int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
  if (call_renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  const int link_err = link_then_unlink(from_dir, from, to_dir, to);
  if (link_err == 0 || link_err == EEXIST) return link_err;
  return err;
}

bool no_replace_unsupported(int err) {
  return err == EINVAL || err == ENOSYS;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `name` in `dirfd` holds the file that was opened.
bool names_opened_file(int dirfd, const char* name, const struct stat& opened) {
  struct stat named {};
  return ::fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, opened);
}

AppError changed_while_moved() {
  return AppError::io("the file changed while it was being moved (os error 16)", EBUSY)
      .with_cause(AppError::Cause::ChangedWhileMoved);
}

void reached(MoveStep step) {
  if (const auto& hook = move_step_hook()) hook(step);
}

}  // namespace move_parts

}  // namespace tarnel::platform
