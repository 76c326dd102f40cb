/*
 * Stages a second program that writes to a file while a move carries it between file systems. The
 * move-step hook pins the file when it is set aside, then reopens it for writing once its source
 * name is removed. From then on the rename hook can refuse new visible names, as a full drive
 * would. Both hooks work on the state of one LateWriter, whose destructor takes them out again.
 */
#include "writes_kept_nowhere.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/file_lease.h"
#include "platform/fsops.h"
#include "platform/move_seams.h"

namespace tarnel::test {

namespace fs = std::filesystem;

// Tries a lease on a real probe file, because the answer depends on the file system that holds the
// folder.
bool leases_available_in(const fs::path& folder) {
  const fs::path probe = folder / ".lease-probe";
  std::ofstream(probe) << "x";
  const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
  auto lease = platform::ReadLease::take(fd);
  const bool held = lease.ok() && lease->held();
  if (lease.ok()) lease->release();
  if (fd >= 0) ::close(fd);
  // With an error_code a failed removal doesn't throw, so the lease answer is still returned.
  std::error_code ec;
  fs::remove(probe, ec);
  return held;
}

LateWriter::LateWriter(fs::path source_folder, bool drives_full, std::optional<fs::path> save_at,
                       bool only_source_full)
    : source_folder_(std::move(source_folder)),
      save_at_(std::move(save_at)),
      drives_full_(drives_full),
      only_source_full_(only_source_full) {
  platform::set_move_step_hook([this](platform::MoveStep step) {
    if (step == platform::MoveStep::SetAside) {
      // O_PATH only pins the file without opening it for reading or writing, so it doesn't disturb
      // the lease, and the descriptor still reaches the file once the name is gone.
      for (const auto& e : fs::directory_iterator(source_folder_))
        if (e.path().filename().string().starts_with(".tarnel-moving-"))
          set_aside_ = ::open(e.path().c_str(), O_PATH | O_CLOEXEC);
      if (save_at_) std::ofstream(*save_at_) << "the user's save";
    }
    if (step != platform::MoveStep::Removed || set_aside_ < 0) return;
    // The open fails at once (EWOULDBLOCK), and the lease break it starts
    // is what the move sees.
    const std::string reopen = "/proc/self/fd/" + std::to_string(set_aside_);
    const int writer = ::open(reopen.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    full_ = drives_full_;
  });
  platform::set_rename_calls(
      {.renameat2 =
           [this](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
             // Names with a leading dot still go through, so ".tarnel-moving-1" can be renamed to
             // while "report.xls" gets ENOSPC.
             if (full_ && to[0] != '.' && (!only_source_full_ || in_source_folder(to_dir))) {
               errno = ENOSPC;
               return -1;
             }
             return ::renameat2(from_dir, from, to_dir, to, flags);
           },
       .linkat = {}});
}

// Device and inode are compared because the descriptor carries no path; if either stat fails, the
// answer is false.
bool LateWriter::in_source_folder(int dirfd) const {
  struct stat folder {
  }, named{};
  return ::fstat(dirfd, &named) == 0 && ::stat(source_folder_.c_str(), &folder) == 0 &&
         folder.st_dev == named.st_dev && folder.st_ino == named.st_ino;
}

// Both hooks capture `this`, so they must be gone before the object is.
LateWriter::~LateWriter() {
  platform::set_move_step_hook(nullptr);
  platform::set_rename_calls({});
  if (set_aside_ >= 0) ::close(set_aside_);
}

}  // namespace tarnel::test
