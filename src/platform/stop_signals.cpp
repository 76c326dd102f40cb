// Stop signals held back during work and let in while waiting, with ppoll's
// signal mask, so a signal can never slip in between the test of the flag
// and the wait.
#include "platform/stop_signals.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>

namespace tarnel::platform {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The one thing the handler does; read by the waiting thread.
volatile sig_atomic_t g_stop = 0;

void note_stop(int) {
  g_stop = 1;
}

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

void defer_stop_signals() {
  const sigset_t set = stop_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigemptyset(&action.sa_mask);
  for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
}

bool stop_requested() {
  if (g_stop != 0) return true;
  // One that came while the work held it back waits, blocked, until now.
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int sig : kStopSignals)
    if (sigismember(&pending, sig) == 1) return true;
  return false;
}

WaitOutcome wait_readable(int fd) {
  sigset_t waiting;
  pthread_sigmask(SIG_SETMASK, nullptr, &waiting);
  for (int sig : kStopSignals) sigdelset(&waiting, sig);
  struct pollfd entry {
    fd, POLLIN, 0
  };
  while (true) {
    if (stop_requested()) return WaitOutcome::Stop;
    const int ready = ::ppoll(&entry, 1, nullptr, &waiting);
    if (ready > 0) return WaitOutcome::Readable;
    if (ready < 0 && errno != EINTR) return WaitOutcome::Failed;
  }
}

}  // namespace tarnel::platform
