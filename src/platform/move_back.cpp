// The way back: a source set aside gets a visible name again, and a file
// known only by an open descriptor is copied back under a free name.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "platform/file_read.h"
#include "platform/move_parts.h"
#include "platform/os_error.h"

namespace tarnel::platform::move_parts {

namespace fs = std::filesystem;

namespace {

constexpr int kCopyAttempts = 8;

// Copies the file open as `fd` into `out`, which is new and empty. It waits
// first for a program writing to the file to close it, so that what it wrote
// is in the copy; one that opens it for writing during the copy is let go at
// once and the copy is made again once it is done. Mode, owner where allowed,
// and times are kept; the copy is synced. `shown` names the file in the log.
Result<void> copy_once_written(int fd, int out, const fs::path& shown) {
  std::optional<ReadLease> lease = lease_once_written(fd);
  // Mode, owner where allowed, and times of the file as it is now.
  const auto keep_attributes = [&]() -> Result<void> {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_os_error();
    if (::fchmod(out, st.st_mode & 07777) != 0) return last_os_error();
    if (::fchown(out, st.st_uid, st.st_gid) != 0 && errno != EPERM) return last_os_error();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) return last_os_error();
    return {};
  };
  const auto sync_copy = [&]() -> Result<void> {
    if (::fsync(out) != 0) return last_os_error();
    return {};
  };
  for (int attempt = 1;; ++attempt) {
    if (!lease)
      fsops_log()->warn(
          "{} is still open for writing after {} s; what is written to it from now on is not kept", shown,
          kWriterPatience.count());
    // A program that comes back to the file again and again is waited for
    // a few times; the last copy then takes what is there.
    const bool last = !lease || attempt == kCopyAttempts;
    if (::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) != 0) return last_os_error();
    TRY_ASSIGN(const bool whole, copy_blocks(fd, out, last ? nullptr : &*lease, MoveStep::CopyingBack));
    if (whole) {
      TRY(keep_attributes());
      if (last) return sync_copy();
      TRY_ASSIGN(const bool unchanged, without_lease(lease, fd, sync_copy));
      if (unchanged) return {};
    }
    // A writer came: it goes on now, and the copy waits for it to finish.
    lease.reset();
    if (auto next = lease_once_written(fd)) lease.emplace(std::move(*next));
  }
}

// Gives `hidden` in `dirfd` the visible name `name`, or the first free
// numbered name beside it, by no-replace renames. EINVAL or ENOSYS when the
// file system offers no such rename (no_replace_unsupported).
Result<std::string> name_without_replacing(int dirfd, const fs::path& folder, const std::string& hidden,
                                           const std::string& name) {
  for (int n = 1; n <= kMaxNameNumber; ++n) {
    const std::string candidate = numbered_file_name(name, n);
    const int err = rename_no_replace(dirfd, hidden.c_str(), dirfd, candidate.c_str());
    if (err == 0) {
      sync_folder(folder);
      return candidate;
    }
    if (err != EEXIST) return os_error(err);
  }
  return os_error(EEXIST);
}

// Where no rename can promise not to replace: copies the file open as `fd`
// into a new file made with O_EXCL, `name` or the first free numbered name
// beside it. A kill during this copy leaves a partial file under that name;
// the hidden file it is copied from stays whole until the copy is synced.
Result<std::string> copy_into_new_name(int dirfd, const fs::path& folder, const std::string& name, int fd) {
  std::string given;
  UniqueFd out;
  for (int n = 1; n <= kMaxNameNumber && !out.valid(); ++n) {
    given = numbered_file_name(name, n);
    const int made =
        ::openat(dirfd, given.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0) {
      out = UniqueFd(made);
    } else if (errno != EEXIST) {
      return last_os_error();
    }
  }
  if (!out.valid()) return os_error(EEXIST);
  struct stat made {};
  if (::fstat(out.get(), &made) != 0) return last_os_error();
  auto copied = copy_once_written(fd, out.get(), folder / name);
  if (copied.ok() && ::close(out.release()) != 0) copied = last_os_error();
  if (!copied.ok()) {
    // Only our own, unfinished file goes; the document is still whole where
    // it was.
    if (names_opened_file(dirfd, given.c_str(), made)) ::unlinkat(dirfd, given.c_str(), 0);
    return std::move(copied).error();
  }
  sync_folder(folder);
  return given;
}

}  // namespace

Result<std::string> copy_back(int dirfd, const fs::path& folder, const std::string& name, int fd) {
  // Made under a hidden name of the move's temporaries, named after `name`
  // (remove_move_temporaries finds one a kill left), and named visibly only
  // once whole and synced: a kill during the copy leaves no partial file
  // under a name that the user, or the recovery, takes for the document.
  TRY_ASSIGN(TempCopy temp, create_temp(dirfd, name));
  TRY(copy_once_written(fd, temp.fd(), folder / name));
  struct stat copied {};
  if (::fstat(temp.fd(), &copied) != 0) return last_os_error();
  if (temp.close_file() != 0) return last_os_error();
  // Whole and synced, it is the newest version of the document: a hidden
  // name that only such a copy gets tells the start-up recovery to name it
  // rather than remove it, should a kill come before its visible name. The
  // rename needs no room on the disk, and its folder is synced before the
  // copy counts as kept.
  TRY_ASSIGN(std::string kept, hide(dirfd, temp.name(), kept_prefix(name)));
  temp.placed();
  sync_folder(folder);
  reached(MoveStep::CopiedBack);
  auto given = give_back(dirfd, folder, kept, name);
  // Not kept here after all: the caller keeps it elsewhere or reports it,
  // and this hidden copy, our own, goes as the temporary would have.
  if (!given && names_opened_file(dirfd, kept.c_str(), copied) && ::unlinkat(dirfd, kept.c_str(), 0) == 0)
    sync_folder(folder);
  return given;
}

Result<std::string> give_back(int dirfd, const fs::path& folder, const std::string& hidden,
                              const std::string& name) {
  auto named = name_without_replacing(dirfd, folder, hidden, name);
  if (named.ok() || !no_replace_unsupported(named.error().os_code())) return named;
  const int fd = ::openat(dirfd, hidden.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return last_os_error();
  UniqueFd file(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return last_os_error();
  if (!S_ISREG(opened.st_mode)) return os_error(EINVAL);
  TRY_ASSIGN(std::string given, copy_into_new_name(dirfd, folder, name, fd));
  if (names_opened_file(dirfd, hidden.c_str(), opened)) {
    if (::unlinkat(dirfd, hidden.c_str(), 0) == 0) {
      sync_folder(folder);
    } else {
      fsops_log()->warn("{} is back as {}, and its hidden copy {} could not be removed: {}", folder / name,
                        log::name(given), log::name(hidden), os_error(errno));
    }
  }
  return given;
}

}  // namespace tarnel::platform::move_parts
