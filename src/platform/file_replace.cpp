// Whole-file replacement through a temporary beside the target.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/os_error.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

// A new, empty temporary in `folder`; its path in `path`.
Result<UniqueFd> create_temporary(const fs::path& folder, const fs::path& name, mode_t mode, fs::path& path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = folder / fmt::format(".{}.{}-{}.tmp", name.string(), ::getpid(), counter.fetch_add(1));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EEXIST) return last_os_error();
  }
  return os_error(EEXIST);
}

// `private_mode`: 0600 from the first byte on, else the old file's bits
// (0666 less the umask for a new one).
Result<void> replace(const fs::path& target, std::string_view bytes, bool private_mode) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (!target.has_filename()) return os_error(EISDIR);

  // The bits the temporary gets before its first byte; none: the umask's.
  std::optional<mode_t> bits;
  struct stat existing {};
  if (private_mode) {
    bits = 0600;
  } else if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
             existing.st_uid == ::geteuid()) {
    // Only a file of the user's own says how open the user wants it: a
    // file another account planted at the name (0666, say) would otherwise
    // hand its bits to what the user writes there. A link at the name is
    // replaced itself and gives nothing: the file it names is another one
    // (a planted link to the user's ~/.profile would hand on its 0644).
    bits = existing.st_mode & 07777;
  }

  fs::path temporary;
  TRY_ASSIGN(UniqueFd fd, create_temporary(folder, target.filename(), private_mode ? 0600 : 0666, temporary));
  auto written = [&]() -> Result<void> {
    if (bits && ::fchmod(fd.get(), *bits) != 0) return last_os_error();
    TRY(write_all(fd.get(), bytes));
    if (::fsync(fd.get()) != 0) return last_os_error();
    if (::close(fd.release()) != 0) return last_os_error();
    if (::rename(temporary.c_str(), target.c_str()) != 0) return last_os_error();
    return {};
  }();
  if (!written) {
    fd.reset();
    ::unlink(temporary.c_str());
    return written;
  }
  // The rename is done; a folder that cannot be synced does not undo it.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

Result<void> replace_file(const fs::path& target, std::string_view bytes) {
  return replace(target, bytes, false);
}

Result<void> replace_private_file(const fs::path& target, std::string_view bytes) {
  return replace(target, bytes, true);
}

}  // namespace tarnel::platform
