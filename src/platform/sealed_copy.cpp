// Sealed copies in memory: memfd_create, a copy inside the kernel
// (sendfile, whose offset argument leaves the file's own offset alone),
// then every seal, the last of which forbids adding or removing any.
#include "platform/sealed_copy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace tarnel::platform {

Result<UniqueFd> sealed_copy(const UniqueFd& file, uint64_t limit) {
  UniqueFd copy(::memfd_create("handed", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!copy.valid()) return last_os_error();
  off_t from = 0;
  uint64_t left = limit;
  while (left > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, 1u << 30));
    ssize_t n = ::sendfile(copy.get(), file.get(), &from, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_os_error();
    if (n == 0) break;
    left -= static_cast<uint64_t>(n);
  }
  // Read-only and unchangeable, also for whoever holds it: the reader may
  // chmod it, lock it or take a lease on it, which touches only the copy.
  if (::fchmod(copy.get(), 0400) != 0) return last_os_error();
  if (::fcntl(copy.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return last_os_error();
  // The reader reads it from its start, as it does a file it is handed.
  if (::lseek(copy.get(), 0, SEEK_SET) != 0) return last_os_error();
  return copy;
}

}  // namespace tarnel::platform
