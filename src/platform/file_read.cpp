// Safe opening and bounded reading of user files.
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace tarnel::platform {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<UniqueFd> open_regular_file(const std::filesystem::path& path) {
  // Refuse a FIFO, socket, device or link before opening: opening a FIFO for
  // reading waits for a writer, and reading a device may never end.
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) return last_os_error();
  if (!S_ISREG(before.st_mode)) return os_error(EINVAL);

  // A link swapped in since the lstat is not followed (ELOOP).
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return last_os_error();
  UniqueFd owned(fd);

  // The name may have been pointed at another file since the lstat.
  struct stat after {};
  if (::fstat(fd, &after) != 0) return last_os_error();
  if (!S_ISREG(after.st_mode) || after.st_dev != before.st_dev || after.st_ino != before.st_ino)
    return os_error(EINVAL);

  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return last_os_error();
  return owned;
}

Result<std::string> read_up_to(int fd, uint64_t limit) {
  std::string out;
  char buffer[65536];
  while (out.size() < limit) {
    uint64_t want = std::min<uint64_t>(sizeof buffer, limit - out.size());
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

Result<std::string> read_file_head(const std::filesystem::path& path, uint64_t count) {
  TRY_ASSIGN(UniqueFd fd, open_regular_file(path));
  return read_up_to(fd.get(), count);
}

Result<FileTail> read_file_tail(const std::filesystem::path& path, uint64_t count) {
  TRY_ASSIGN(UniqueFd fd, open_regular_file(path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return last_os_error();
  // What goes into a report is the user's own: a file another account put
  // at the name is not read into it.
  if (st.st_uid != ::geteuid()) return AppError::invalid(path.string() + " belongs to another user");
  FileTail tail;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > count) {
    if (::lseek(fd.get(), static_cast<off_t>(size - count), SEEK_SET) < 0) return last_os_error();
    tail.cut = true;
  }
  TRY_ASSIGN(tail.bytes, read_up_to(fd.get(), count));
  return tail;
}

}  // namespace tarnel::platform
