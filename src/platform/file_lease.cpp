// The read test of a file the stabilizer is about to release.
#include "platform/file_lease.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>

#include "platform/file_read.h"
#include "platform/os_error.h"

namespace tarnel::platform {

Result<void> check_opens_for_reading(const std::filesystem::path& path) {
  TRY_ASSIGN(UniqueFd fd, open_regular_file(path));

  // A process that opens the file for writing while we hold the lease makes
  // the kernel signal the lease holder. SIGIO, the default, would end this
  // program; SIGURG is ignored unless someone handles it, so the break costs
  // nothing (we let go of the lease right away anyway).
  if (::fcntl(fd.get(), F_SETSIG, SIGURG) != 0) return {};
  if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0) {
    (void)::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
    return {};
  }
  int code = errno;
  if (code == EAGAIN || code == EWOULDBLOCK) {
    return AppError::io("the file is still open for writing by another program (os error 11)", EAGAIN);
  }
  // EACCES/EPERM (not the owner), EINVAL/ENOLCK (no lease support): the
  // open above succeeded, which is all that can be known here.
  return {};
}

}  // namespace tarnel::platform
