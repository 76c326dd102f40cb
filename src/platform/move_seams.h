// The seams through which a test stages a move of a user's file: it acts at
// one step of a move across file systems, or stands in for the system calls
// that no-replace renames rest on. Nothing but tests and benchmarks sets
// them; by default a move runs as it always does.
#pragma once

#include <functional>

namespace tarnel::platform {

// The steps of a move across file systems at which a test may act, to stage
// a race at the very moment it matters: the copy has been written
// (Copied), the source has been set aside under its hidden name and is about
// to be checked for the last time and removed (SetAside), the source has been
// removed and the move still holds it open and leased (Removed), a block of
// a copy on the way back (the file given back as a copy, when a program
// wrote to the source as it went) has been written (CopyingBack), that copy
// is whole and synced and has not got its visible name yet (CopiedBack).
enum class MoveStep { Copied, SetAside, Removed, CopyingBack, CopiedBack };
// Runs `hook` at each step of every move across file systems from now on; an
// empty one runs nothing, as by default. Set it while no move runs.
void set_move_step_hook(std::function<void(MoveStep)> hook);

// The two system calls that no-replace renames rest on, with their
// arguments and answers (-1 and errno). Replaceable so that a test can stage
// a file system that offers neither RENAME_NOREPLACE nor hard links (some
// FUSE mounts answer EINVAL and EPERM) without mounting one; empty ones are
// the real renameat2 and linkat, as by default. Set them while no move runs.
struct RenameCalls {
  std::function<int(int, const char*, int, const char*, unsigned)> renameat2;
  std::function<int(int, const char*, int, const char*, int)> linkat;
};
void set_rename_calls(RenameCalls calls);

}  // namespace tarnel::platform
