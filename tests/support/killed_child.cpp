/*
 * Forks a child to run the work, has it die by SIGKILL at the chosen moment, and reads from its
 * wait status whether that happened.
 */
#include "killed_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tarnel::test {

bool killed_after_first_creation(const std::filesystem::path& folder, const std::function<void()>& work) {
  // The watch is set before the fork, so even the child's very first creation is seen.
  const int in = ::inotify_init1(IN_CLOEXEC);
  if (in < 0 || ::inotify_add_watch(in, folder.c_str(), IN_CREATE) < 0) throw std::runtime_error("inotify");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    work();
    ::_exit(0);
  }
  struct pollfd p {
    in, POLLIN, 0
  };
  // Waits at most 20 s; the child's exit alone doesn't end the wait.
  const bool created = ::poll(&p, 1, 20000) == 1;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(in);
  // A child that finished before the kill still reports its normal exit here, which gives false.
  return created && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool killed_at_move_step(platform::MoveStep step, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    // Set after the fork, so the hook exists only in the child's memory.
    platform::set_move_step_hook([step](platform::MoveStep now) {
      if (now == step) ::kill(::getpid(), SIGKILL);
    });
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace tarnel::test
