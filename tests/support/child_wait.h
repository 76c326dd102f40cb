// Waiting for a forked child that may hang: a test that checks how a
// process ends must not hang with it.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace tarnel::test {

// Waits for the child `pid` and returns its wait status. A child still
// running after `limit` is killed with SIGKILL and the test fails (the
// status is then that of the kill).
int wait_for_child(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace tarnel::test
