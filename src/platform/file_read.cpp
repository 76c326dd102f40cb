// Safe opening and bounded reading of user files.
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/mman.h>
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

namespace {

// Reads until `limit` bytes were read or the file ends: from the
// descriptor's offset, or with `from_start` from the file's start (pread,
// which leaves the offset alone).
Result<std::string> read_bounded(int fd, uint64_t limit, bool from_start) {
  std::string out;
  char buffer[65536];
  while (out.size() < limit) {
    uint64_t want = std::min<uint64_t>(sizeof buffer, limit - out.size());
    ssize_t n =
        from_start ? ::pread(fd, buffer, want, static_cast<off_t>(out.size())) : ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

Result<std::string> read_up_to(int fd, uint64_t limit) {
  return read_bounded(fd, limit, false);
}

Result<OpenedFile> open_for_parsing(const std::filesystem::path& path) {
  TRY_ASSIGN(UniqueFd fd, open_regular_file(path));
  return OpenedFile{std::move(fd), path.filename()};
}

Result<std::string> read_opened(const OpenedFile& file, uint64_t limit) {
  return read_bounded(file.fd.get(), limit, true);
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<void*>(data_), size_);
}

MappedFile map_opened(const OpenedFile& file, uint64_t limit) {
  struct stat st {};
  if (::fstat(file.fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return {};
  const size_t size = static_cast<size_t>(std::min<uint64_t>(uint64_t(st.st_size), limit));
  if (size == 0) return {};
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd.get(), 0);
  if (data == MAP_FAILED) return {};
  return MappedFile(data, size);
}

Result<uint64_t> opened_size(const UniqueFd& fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return last_os_error();
  return st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
}

Result<UniqueFd> duplicate(const OpenedFile& file) {
  const int fd = ::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return last_os_error();
  return UniqueFd(fd);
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
