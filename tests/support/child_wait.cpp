/*
 * Polls a child with non-blocking waits until it ends or the deadline passes, at which point it is
 * killed and the test is marked failed.
 */
#include "child_wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <thread>

namespace tarnel::test {

int wait_for_child(pid_t pid, std::chrono::seconds limit) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // SIGKILL can't be caught, so this blocking wait ends soon; it also reaps the child.
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the child was still running after " << limit.count() << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

}  // namespace tarnel::test
