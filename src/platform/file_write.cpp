// Creating the program's own new output files.
#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace tarnel::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

Result<bool> create_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return false;
  return last_os_error();
}

Result<UniqueFd> create_new_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), kNewFileFlags, 0666));
  if (!fd.valid()) return last_os_error();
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
