// Lock files held with flock. flock locks belong to the open file
// description, not the process: a second open of the same file in the same
// process is refused the lock too, so two stores of one process tell each
// other apart, and a lock never moves to a child.
#include "platform/held_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "platform/os_error.h"

namespace tarnel::platform {

namespace fs = std::filesystem;

Result<HeldLock> HeldLock::create(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return os_error(ec.value());
  fs::permissions(folder, fs::perms::owner_all, ec);  // a failure leaves the mode as it was

  const fs::path path = folder / std::string(name);
  const fs::path temp = folder / ("." + std::string(name) + ".tmp");
  const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return last_os_error();
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return os_error(code);
  }
  // No-replace rename: a name that is taken belongs to another holder.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    const int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return os_error(code);
  }
  return HeldLock(fd, path);
}

HeldLock::HeldLock(HeldLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldLock::~HeldLock() {
  if (fd_ < 0) return;
  // Deleted while still locked: nobody can take the name for a free lock
  // in between.
  ::unlink(path_.c_str());
  ::close(fd_);
}

namespace {

// The file's lock is free: it was locked here and must be released again.
bool try_lock(int fd) {
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

bool lock_is_held(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno != ENOENT;
  const bool free = try_lock(fd);
  ::close(fd);
  return !free;
}

namespace {

// One byte at `part`: the ids of jobs are positive, and a byte past the
// file's end can be locked like any other.
struct flock part_lock(short type, int64_t part) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(part);
  lock.l_len = 1;
  return lock;
}

}  // namespace

Result<void> HeldLock::hold_part(int64_t part) {
  // No byte stands for it (no job has such an id): nothing to mark.
  if (part < 0) return {};
  struct flock lock = part_lock(F_WRLCK, part);
  if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) return last_os_error();
  return {};
}

void HeldLock::release_part(int64_t part) {
  if (part < 0) return;
  struct flock lock = part_lock(F_UNLCK, part);
  (void)::fcntl(fd_, F_OFD_SETLK, &lock);
}

bool part_is_held(const fs::path& path, int64_t part) {
  if (part < 0) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno != ENOENT;
  // A read lock would conflict with the holder's write lock: the answer
  // names it, or says the byte is free.
  struct flock lock = part_lock(F_RDLCK, part);
  const bool asked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0;
  ::close(fd);
  return !asked || lock.l_type != F_UNLCK;
}

std::string unique_lock_name() {
  std::random_device random;
  const uint64_t salt = (static_cast<uint64_t>(random()) << 32) ^ random();
  return fmt::format("{}-{:016x}", ::getpid(), salt);
}

void remove_free_locks(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    // A temporary is locked before it gets its name; one that is left is
    // of a holder that ended before, and is skipped like any other.
    if (path.filename().string().starts_with(".")) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // Deleted while this open file holds the lock, so no new holder can be
    // behind the name at that moment.
    if (try_lock(fd)) ::unlink(path.c_str());
    ::close(fd);
  }
}

}  // namespace tarnel::platform
