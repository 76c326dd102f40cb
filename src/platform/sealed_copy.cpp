// Sealed copies in memory: memfd_create, a copy inside the kernel
// (sendfile, whose offset argument leaves the file's own offset alone),
// then every seal, the last of which forbids adding or removing any.
#include "platform/sealed_copy.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/os_error.h"

namespace tarnel::platform {

namespace {

constexpr int kAllSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// A write past the process's file-size limit (ulimit -f) fails with EFBIG
// and also sends the writing thread SIGXFSZ, whose default ends the whole
// process. While it lives, the signal is held back on this thread, and
// one the copy drew is taken off again: the limit is the copy's error.
class FileSizeSignalHeld {
 public:
  FileSizeSignalHeld() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGXFSZ);
    held_ = ::pthread_sigmask(SIG_BLOCK, &set_, &before_) == 0;
  }
  ~FileSizeSignalHeld() {
    if (!held_) return;
    if (!sigismember(&before_, SIGXFSZ)) {
      const timespec now{0, 0};
      while (::sigtimedwait(&set_, nullptr, &now) == SIGXFSZ) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
  FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

 private:
  sigset_t set_{};
  sigset_t before_{};
  bool held_ = false;
};

}  // namespace

Result<UniqueFd> sealed_copy(const UniqueFd& file, uint64_t limit) {
  UniqueFd copy(::memfd_create("handed", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!copy.valid()) return last_os_error();
  off_t from = 0;
  uint64_t left = limit;
  {
    FileSizeSignalHeld held;
    while (left > 0) {
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, 1u << 30));
      ssize_t n = ::sendfile(copy.get(), file.get(), &from, chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return last_os_error();
      if (n == 0) break;
      left -= static_cast<uint64_t>(n);
    }
  }
  // Read-only and unchangeable, also for whoever holds it: the reader may
  // chmod it, lock it or take a lease on it, which touches only the copy.
  if (::fchmod(copy.get(), 0400) != 0) return last_os_error();
  if (::fcntl(copy.get(), F_ADD_SEALS, kAllSeals) != 0) return last_os_error();
  // The reader reads it from its start, as it does a file it is handed.
  if (::lseek(copy.get(), 0, SEEK_SET) != 0) return last_os_error();
  return copy;
}

bool is_sealed_copy(int fd) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  return seals >= 0 && (seals & kAllSeals) == kAllSeals;
}

}  // namespace tarnel::platform
