// Copying a file's bytes for a move and for the way back, and the read
// lease that tells the copy whether some program wrote to the file meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/file_write.h"
#include "platform/move_parts.h"
#include "platform/os_error.h"

namespace tarnel::platform::move_parts {

namespace fs = std::filesystem;

// True when the file open as `fd` has the size and modification time it had
// when the copy began, and no one opened it for writing since.
bool content_unchanged(int fd, const struct stat& opened, const ReadLease& lease) {
  struct stat now {};
  if (::fstat(fd, &now) != 0 || lease.broken()) return false;
  return now.st_size == opened.st_size && now.st_mtim.tv_sec == opened.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == opened.st_mtim.tv_nsec;
}

constexpr size_t kCopyBlock = 1 << 20;

// Copies the whole file open as `in` into `out`, which is empty and at its
// start, block by block. Each block is sent to the disk as soon as it is
// written and the one before is waited for: the copy reaches the disk as it
// is made, dirty pages never pile up, and the fsync that ends it has little
// left to write. The lease, when one is given, is looked at before every
// block; when it broke the copy stops at once (false), so that the program
// that broke it by opening the file for writing waits about one block's
// time at most.
Result<bool> copy_blocks(int in, int out, const ReadLease* lease, std::optional<MoveStep> each_block) {
  std::vector<char> buffer(kCopyBlock);
  off_t done = 0, previous = 0;
  while (true) {
    if (lease && lease->broken()) return false;
    const ssize_t n = ::pread(in, buffer.data(), buffer.size(), done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) return true;
    TRY(write_all(out, std::string_view(buffer.data(), static_cast<size_t>(n))));
    if (each_block) reached(*each_block);
    // A file system that cannot start its writeback early loses only the
    // head start: the final fsync still writes everything and reports any
    // failure of these writes.
    (void)::sync_file_range(out, done, n, SYNC_FILE_RANGE_WRITE);
    if (done > previous)
      (void)::sync_file_range(
          out, previous, done - previous,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    previous = done;
    done += n;
  }
}

// Waits until nobody has the file open as `fd` for writing, and returns a
// read lease taken at that moment: the kernel refuses one while any
// descriptor is open for writing, which is how the end of a write is seen,
// and while it is held an open for writing breaks it. Where leases are
// unavailable the lease holds none and there is nothing to wait for. None
// when a writer kept the file open past kWriterPatience.
std::optional<ReadLease> lease_once_written(int fd) {
  const auto give_up = std::chrono::steady_clock::now() + kWriterPatience;
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    auto lease = ReadLease::take(fd);
    if (lease.ok()) return std::move(*lease);
    if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// Runs `step`, one that waits for the disk (an fsync, a folder sync), with
// the lease let go, so that a program opening the file meanwhile does not
// wait for the disk as well, then takes the lease again. False when someone
// opened the file for writing meanwhile: it is still open for writing (the
// kernel refuses the lease), or its size or times moved (a write changes
// the change time, which no program can set back). Without a lease to begin
// with there is nothing to let go of, and `step` just runs.
Result<bool> without_lease(std::optional<ReadLease>& lease, int fd,
                           const std::function<Result<void>()>& step) {
  if (!lease || !lease->held()) {
    TRY(step());
    return true;
  }
  struct stat before {};
  if (lease->broken() || ::fstat(fd, &before) != 0) return false;
  lease.reset();
  TRY(step());
  auto again = ReadLease::take(fd);
  if (!again.ok() || !again->held()) return false;
  lease.emplace(std::move(*again));
  struct stat after {};
  return ::fstat(fd, &after) == 0 && after.st_size == before.st_size &&
         after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
         after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}
}  // namespace tarnel::platform::move_parts
