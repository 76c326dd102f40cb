// A program that opens the file a move across file systems carries for
// writing just as the move removed its source: the move gives the file back
// as a copy with what it wrote. With the drives full from then on (neither
// takes a new visible name), the move stands and what the program wrote can
// be kept on neither side; with only the source's full, it is kept beside
// the moved file; with a save landing at the source's name as the
// source is set aside, the copy comes back under a numbered name.
#pragma once

#include <filesystem>
#include <optional>

#include "temp_dir.h"

namespace tarnel::test {

// A new folder on the tmpfs of /dev/shm, another file system than the test
// documents', for a move across file systems; removed with all it holds
// when it goes.
class AwayFolder : public TempDir {
 public:
  AwayFolder() : TempDir("/dev/shm") {}
};

// True when this process can take a read lease on a file in `folder`, which
// a move needs to notice the late writer.
bool leases_available_in(const std::filesystem::path& folder);

// Stages it for every move across file systems out of `source_folder` for as
// long as it lives (set_move_step_hook, set_rename_calls); set while no move
// runs. Breaks the move's lease without waiting, as an open with O_NONBLOCK
// does. `drives_full`: no visible name is given from the late write on (in
// the source's folder only, with `only_source_full`).
// `save_at`: a file "the user's save" is written there at the set-aside.
class LateWriter {
 public:
  LateWriter(std::filesystem::path source_folder, bool drives_full,
             std::optional<std::filesystem::path> save_at = std::nullopt, bool only_source_full = false);
  ~LateWriter();
  LateWriter(const LateWriter&) = delete;
  LateWriter& operator=(const LateWriter&) = delete;

 private:
  // Whether `dirfd` is the source's folder.
  bool in_source_folder(int dirfd) const;

  std::filesystem::path source_folder_;
  std::optional<std::filesystem::path> save_at_;
  bool drives_full_;
  bool only_source_full_;
  int set_aside_ = -1;
  bool full_ = false;
};

// The late writer with both drives full: what it wrote is kept nowhere.
class WritesKeptNowhere : public LateWriter {
 public:
  explicit WritesKeptNowhere(std::filesystem::path source_folder)
      : LateWriter(std::move(source_folder), true) {}
};

// The late writer with the source's drive full: what it wrote is kept
// beside the moved file as a second version.
class WritesKeptBesideTarget : public LateWriter {
 public:
  explicit WritesKeptBesideTarget(std::filesystem::path source_folder)
      : LateWriter(std::move(source_folder), true, std::nullopt, true) {}
};

}  // namespace tarnel::test
