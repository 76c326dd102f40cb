// A program that opens the file a move across file systems carries for
// writing just as the move removed its source, while from then on neither
// drive takes a new visible name (both full): the move stands, and what the
// program wrote can be kept on neither side.
#pragma once

#include <filesystem>

namespace tarnel::test {

// True when this process can take a read lease on a file in `folder`, which
// a move needs to notice the late writer.
bool leases_available_in(const std::filesystem::path& folder);

// Stages it for every move across file systems out of `source_folder` for as
// long as it lives (set_move_step_hook, set_rename_calls); set while no move
// runs. Breaks the move's lease without waiting, as an open with O_NONBLOCK
// does.
class WritesKeptNowhere {
 public:
  explicit WritesKeptNowhere(std::filesystem::path source_folder);
  ~WritesKeptNowhere();
  WritesKeptNowhere(const WritesKeptNowhere&) = delete;
  WritesKeptNowhere& operator=(const WritesKeptNowhere&) = delete;

 private:
  std::filesystem::path source_folder_;
  int set_aside_ = -1;
  bool full_ = false;
};

}  // namespace tarnel::test
