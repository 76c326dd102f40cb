// Syncs of the database that fail on demand. SQLite ends every commit with
// fdatasync (the program's own file moves use fsync); linking this file
// into a test puts an fdatasync in front of the system's, which answers as
// the system would after `skip` more calls succeeded: -1 with `error`
// (ENOSPC from a disk that filled, EIO), for `times` calls.
#pragma once

namespace tarnel::test {

class FailingSyncs {
 public:
  FailingSyncs(int error, int skip = 0, int times = 1);
  ~FailingSyncs();
  FailingSyncs(const FailingSyncs&) = delete;
  FailingSyncs& operator=(const FailingSyncs&) = delete;

  // How many calls failed so far.
  int failed() const;
};

// How many fdatasync calls the process made so far.
int syncs_made();

}  // namespace tarnel::test
