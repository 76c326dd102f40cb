// A lock file whose lock says that its holder still runs. A process (or one
// store in it) that acts on jobs holds one for as long as it lives; another
// one tells a claim of a live actor from one left by a process that ended,
// because the kernel drops the lock of a process that ends in any way, a
// crash or a kill included.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarnel::platform {

class HeldLock {
 public:
  // Creates `folder` (mode 0700) when missing and the file `name` in it,
  // holding an exclusive advisory lock (flock) on it. The file gets its
  // name only once it is locked, so nobody ever finds it unlocked while its
  // holder lives. Fails when the name is taken.
  static Result<HeldLock> create(const std::filesystem::path& folder, std::string_view name);

  HeldLock(HeldLock&& other) noexcept;
  HeldLock& operator=(HeldLock&&) = delete;
  HeldLock(const HeldLock&) = delete;
  // Deletes the file and releases the lock.
  ~HeldLock();

  // Marks one part of what the holder does (a job, by its id) as held by
  // it, or no longer, with a lock on that one byte of the file (an open file
  // description lock, dropped with the file like the whole-file one). Another
  // process tells with part_is_held, so a holder that lives can let go of
  // one piece of work and keep the rest.
  Result<void> hold_part(int64_t part);
  void release_part(int64_t part);

 private:
  HeldLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// True while a HeldLock holds the file at `path`, in this process or another
// one; false when the file is missing or its lock is free (its holder ended).
// An error other than a missing file counts as held: nothing of a live actor
// is taken on a guess.
bool lock_is_held(const std::filesystem::path& path);

// True while the holder of the file at `path` holds `part` of it
// (HeldLock::hold_part); false when the file is missing or that byte is free.
// An error other than a missing file counts as held, as for lock_is_held.
bool part_is_held(const std::filesystem::path& path, int64_t part);

// A name no other holder uses: the process id and a random number.
std::string unique_lock_name();

// Deletes the files in `folder` whose lock is free: what holders that ended
// without deleting their file left behind.
void remove_free_locks(const std::filesystem::path& folder);

}  // namespace tarnel::platform
