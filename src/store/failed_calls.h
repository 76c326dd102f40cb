// What the system refused while SQLite worked for one call of ours. SQLite
// says that a sync failed ("disk I/O error") but not why, and the errno a
// file keeps stays from its last failure until its next one, so neither
// tells whether a disk ran full during this very statement. Every
// connection therefore opens its files through a thin layer over the
// system's own VFS, which notes, for the thread that made it, each file
// call the system refused for lack of room (ENOSPC, EDQUOT) at the moment
// it fails.
#pragma once

#include <cstdint>

namespace tarnel::store {

// The name of that VFS, registered (not as the default) on the first call;
// null when SQLite has no system VFS to build on or refused it.
const char* recording_vfs_name();

// A mark on this thread's record: whether a file call made since then, on
// this thread, was refused for lack of room. Made right before a call into
// SQLite, so that the answer belongs to that call alone.
class FailedCalls {
 public:
  FailedCalls();
  bool ran_out_of_room() const;
  // Whether a sync made since then, on this thread, failed: a commit that
  // ends so has its frames in the WAL, which SQLite does not count as
  // committed but a later open may replay.
  bool sync_failed() const;

 private:
  uint64_t start_;
  uint64_t sync_start_;
};

}  // namespace tarnel::store
