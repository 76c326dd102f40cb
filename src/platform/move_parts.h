// The parts a move of a user's file is made of, shared by the rooms of the
// move (fsops.cpp: the move itself, with the source set aside on its way;
// move_calls.cpp: the system calls and the test seams; move_names.cpp: its
// hidden names; move_copy.cpp: copying bytes under a read lease;
// move_back.cpp: the way back; move_settle.cpp: the start-up settlement).
// Not for use outside src/platform: the faces of all of it are fsops.h,
// move_settle.h and move_seams.h.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_names.h"
#include "common/log.h"
#include "common/result.h"
#include "platform/file_lease.h"
#include "platform/fsops.h"
#include "platform/move_seams.h"

namespace tarnel::platform::move_parts {

log::Logger fsops_log();

// The folder a path's name is in ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& path);

// Makes a rename or unlink in the folder durable. A failure is only logged:
// the directory change has happened and callers must not think otherwise.
void sync_folder(const std::filesystem::path& folder);
void sync_folder(int dirfd, const std::filesystem::path& folder);

// renameat2 as the test seam has it (set_rename_calls).
int call_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);

// renameat2 with RENAME_NOREPLACE; where the file system does not offer it
// (EINVAL), a hard link does the same job. Returns 0 or errno; EINVAL or
// ENOSYS when the file system offers neither (see no_replace_unsupported).
int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to);
bool no_replace_unsupported(int err);

bool same_file(const struct stat& a, const struct stat& b);
// True when `name` in `dirfd` holds the file that was opened.
bool names_opened_file(int dirfd, const char* name, const struct stat& opened);

// "the file changed while it was being moved (os error 16)", with
// Cause::ChangedWhileMoved.
AppError changed_while_moved();

// Runs the test hook of set_move_step_hook, if any.
void reached(MoveStep step);

// The hidden names: a temporary copy is named after its final name, a source
// set aside after its own name, a copy back that is whole and synced after
// the name it is to take, each a tag of that name and 16 random hex digits.
std::string temp_prefix(std::string_view final_name);
std::string set_aside_prefix(std::string_view source_name);
std::string kept_prefix(std::string_view final_name);
bool is_random_name(std::string_view name, std::string_view prefix);
Result<std::string> random_name(std::string_view prefix);

// The temporary copy in the target folder; removed unless it was placed.
class TempCopy {
 public:
  TempCopy(int dirfd, std::string name, int fd) : dirfd_(dirfd), name_(std::move(name)), fd_(fd) {}
  TempCopy(TempCopy&& other) noexcept
      : dirfd_(other.dirfd_), name_(std::move(other.name_)), fd_(other.fd_), placed_(other.placed_) {
    other.fd_ = -1;
    other.placed_ = true;  // the moved-from object owns nothing
  }
  TempCopy(const TempCopy&) = delete;
  TempCopy& operator=(const TempCopy&) = delete;
  TempCopy& operator=(TempCopy&&) = delete;
  ~TempCopy() {
    if (fd_ >= 0) ::close(fd_);
    if (!placed_) ::unlinkat(dirfd_, name_.c_str(), 0);
  }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  int close_file() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void placed() { placed_ = true; }

 private:
  int dirfd_;
  std::string name_;
  int fd_;
  bool placed_ = false;
};

// A new, empty temporary copy in `dirfd` for a file to be named `final_name`.
Result<TempCopy> create_temp(int dirfd, std::string_view final_name);

// True when the file open as `fd` has the size and modification time it had
// when the copy began, and no one opened it for writing since.
bool content_unchanged(int fd, const struct stat& opened, const ReadLease& lease);

// Copies the whole file open as `in` into `out`, which is empty and at its
// start, block by block, each block sent to the disk as it is written. The
// lease, when one is given, is looked at before every block; when it broke
// the copy stops at once (false). `each_block` is reached after every block.
Result<bool> copy_blocks(int in, int out, const ReadLease* lease,
                         std::optional<MoveStep> each_block = std::nullopt);

// How long a copy given back waits for a program to finish writing the file
// (an append takes milliseconds, an editor's save in place a moment). One
// that keeps it open longer, a program logging into it, is waited for no
// more: the copy takes what the file holds by then.
inline constexpr auto kWriterPatience = std::chrono::seconds(60);

// Waits until nobody has the file open as `fd` for writing and returns a
// read lease taken then; none when a writer kept it open past
// kWriterPatience. Where leases are unavailable the lease holds none.
std::optional<ReadLease> lease_once_written(int fd);

// Runs `step`, one that waits for the disk, with the lease let go, then takes
// it again; false when someone opened the file for writing meanwhile.
Result<bool> without_lease(std::optional<ReadLease>& lease, int fd,
                           const std::function<Result<void>()>& step);

// The forward steps that hide a name (fsops.cpp).
// Renames `name` in `dirfd` to a free name random_name(prefix) makes.
Result<std::string> hide(int dirfd, const std::string& name, std::string_view prefix);
// The source's name while the move ends: hidden, free (a save by rename to
// the source's own name then lands on a free name), and named after the
// source, so that the start-up recovery finds it should the move be cut off.
Result<std::string> set_aside(int dirfd, const std::string& name);

// The way back (move_back.cpp).
// Copies the file open as `fd` (a source whose name is gone) into `dirfd`
// under `name`, or the first free numbered name beside it when that one is
// taken, so that both versions stay: first into a hidden temporary, synced,
// then renamed to a hidden name of kept_prefix(name) that only a whole copy
// gets, then named without replacing (give_back). It waits first for a program
// writing to the file to close it, so that what it wrote is in the copy.
// Mode, owner where allowed, and times are kept. Returns the name given.
Result<std::string> copy_back(int dirfd, const std::filesystem::path& folder, const std::string& name,
                              int fd);
// The way back of a file set aside as `hidden` in `dirfd`: it gets a visible
// name again, `name`, or the first free numbered name beside it when that
// one is taken (a save landed there meanwhile), so that both versions stay.
// Nothing is ever replaced. Where the file system offers neither
// RENAME_NOREPLACE nor hard links no rename can promise that, so the file is
// copied into a new one made with O_EXCL instead, and the hidden name goes
// once the copy is on the disk. Returns the name it has now.
Result<std::string> give_back(int dirfd, const std::filesystem::path& folder, const std::string& hidden,
                              const std::string& name);

// The regular files in `folder` whose names random_name(prefix) made.
std::vector<std::string> hidden_files(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace tarnel::platform::move_parts
