// Read leases: the test of a file the stabilizer is about to release, and
// the guard of a move across file systems.
#include "platform/file_lease.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>

#include "platform/file_read.h"

namespace tarnel::platform {

Result<ReadLease> ReadLease::take(int fd) {
  // A process that opens the file for writing while we hold the lease makes
  // the kernel signal the lease holder. SIGIO, the default, would end this
  // program; SIGURG is ignored unless someone handles it, so the break costs
  // nothing: it is seen by asking for the lease's state.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return ReadLease(-1);
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return ReadLease(fd);
  const int code = errno;
  if (code == EAGAIN || code == EWOULDBLOCK) {
    return AppError::io("the file is still open for writing by another program (os error 11)", EAGAIN);
  }
  // EACCES/EPERM (not the owner), EINVAL/ENOLCK (no lease support).
  return ReadLease(-1);
}

bool ReadLease::broken() const {
  // While a break is pending, and after the kernel removed the lease, the
  // lease's state reads as "none".
  return held() && ::fcntl(fd_, F_GETLEASE) != F_RDLCK;
}

void ReadLease::release() {
  if (fd_ >= 0) (void)::fcntl(fd_, F_SETLEASE, F_UNLCK);
  fd_ = -1;
}

Result<void> check_opens_for_reading(const std::filesystem::path& path) {
  TRY_ASSIGN(UniqueFd fd, open_regular_file(path));
  TRY(ReadLease::take(fd.get()));
  return {};
}

}  // namespace tarnel::platform
