// Creating and replacing the program's own output files.
#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "platform/os_error.h"

namespace tarnel::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// A hidden name beside `path`, unique enough that a clash means a retry. Its
// length doesn't depend on the target's, so a long target name still fits.
Result<fs::path> temporary_beside(const fs::path& path) {
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != sizeof random) return last_os_error();
  return path.parent_path() / fmt::format(".tarnel-save-{:016x}.tmp", random);
}

Result<void> sync_folder_of(const fs::path& path) {
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return last_os_error();
  if (::fsync(fd.get()) != 0) return last_os_error();
  return {};
}

}  // namespace

Result<void> replace_file(const fs::path& path, std::string_view content) {
  fs::path temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
    TRY_ASSIGN(temporary, temporary_beside(path));
    fd = UniqueFd(::open(temporary.c_str(), kNewFileFlags, 0666));
    if (!fd.valid() && errno != EEXIST) return last_os_error();
  }
  if (!fd.valid()) return os_error(EEXIST);

  auto written = [&]() -> Result<void> {
    TRY(write_all(fd.get(), content));
    TRY(sync_and_close(std::move(fd)));
    if (::rename(temporary.c_str(), path.c_str()) != 0) return last_os_error();
    return {};
  }();
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  // The new file is in place; a folder that can't be synced doesn't undo it.
  (void)sync_folder_of(path);
  return {};
}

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
