// A crash at a chosen moment: work run in a child process that is killed
// with SIGKILL as soon as it creates something in a folder, or as soon as a
// move of a file reaches a step, so a test can look at what an interrupted
// operation leaves behind.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/fsops.h"
#include "platform/move_seams.h"

namespace tarnel::test {

// Runs `work` in a forked child and kills it (kill -9) at the first entry it
// creates in `folder`. True when the child was killed before `work` ended;
// false when it finished first, so the test has nothing to look at.
bool killed_after_first_creation(const std::filesystem::path& folder, const std::function<void()>& work);

// Runs `work` in a forked child that kills itself (kill -9) when a move
// across file systems reaches `step` (platform::set_move_step_hook). True
// when it was killed there; false when `work` ended first.
bool killed_at_move_step(platform::MoveStep step, const std::function<void()>& work);

}  // namespace tarnel::test
