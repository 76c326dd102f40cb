// Whether a file is in use for writing, by the kernel's read leases: a
// scanner or a browser that is still writing a file keeps it open for
// writing, and on Linux nothing stops us from reading it meanwhile, so a
// read lease is what tells a finished file from one in use. Held for a
// while, the lease also tells whether anyone opened the file for writing
// since it was taken.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnel::platform {

// A read lease on an open file, let go when this object goes.
class ReadLease {
 public:
  // Asks for a read lease on `fd`, a descriptor open for reading only. The
  // kernel refuses one with EAGAIN while any descriptor, ours included, holds
  // the file open for writing: that is the error "the file is still open for
  // writing by another program (os error 11)". Where leases are unavailable
  // (another owner's file without CAP_LEASE, a file system without lease
  // support, leases switched off) the result holds none, and nothing about
  // writers can be known.
  static Result<ReadLease> take(int fd);

  ReadLease(ReadLease&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ReadLease& operator=(ReadLease&&) = delete;
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;
  ~ReadLease() { release(); }

  bool held() const { return fd_ >= 0; }
  // True when a lease was taken and someone has since opened the file for
  // writing or truncated it. That opener waits in its open until the lease is
  // let go (at most the kernel's lease-break-time, 45 s by default), so what
  // it writes lands after release().
  bool broken() const;
  // Lets go of the lease; a waiting writer's open goes on.
  void release();

 private:
  explicit ReadLease(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Opens the file for reading and closes it again at once, with a read lease
// asked for and let go in between (see ReadLease::take): a file another
// descriptor holds open for writing fails with EAGAIN. Where leases are
// unavailable, opening it is the whole test. Any other failure is the
// system's error of the open (a missing file, no permission, not a regular
// file).
Result<void> check_opens_for_reading(const std::filesystem::path& path);

}  // namespace tarnel::platform
