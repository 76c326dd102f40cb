// Stop signals held back during work and let in while waiting, with ppoll's
// signal mask, so a signal can never slip in between the test of the flag
// and the wait.
#include "platform/stop_signals.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

#include <limits.h>
#include <unistd.h>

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

namespace {

sigset_t with_stops_let_in() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (int sig : kStopSignals) sigdelset(&mask, sig);
  return mask;
}

}  // namespace

WriteOutcome write_unless_stopped(int fd, std::string_view data) {
  const sigset_t waiting = with_stops_let_in();
  const struct timespec now {};
  while (!data.empty()) {
    struct pollfd entry {
      fd, POLLOUT, 0
    };
    // Room now, whatever waits; otherwise a wait that a stop ends.
    int ready = ::ppoll(&entry, 1, &now, nullptr);
    if (ready == 0) ready = ::ppoll(&entry, 1, nullptr, &waiting);
    if (ready < 0) {
      if (errno != EINTR) return WriteOutcome::Failed;
      if (stop_requested()) return WriteOutcome::Stop;
      continue;
    }
    if ((entry.revents & (POLLERR | POLLNVAL)) != 0 && (entry.revents & POLLOUT) == 0)
      return WriteOutcome::Failed;
    // A pipe that polls writable has room for PIPE_BUF bytes at least, so
    // this write does not block.
    const ssize_t n = ::write(fd, data.data(), std::min<size_t>(data.size(), PIPE_BUF));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return WriteOutcome::Failed;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return WriteOutcome::Written;
}

WaitOutcome wait_readable(int fd) {
  const sigset_t waiting = with_stops_let_in();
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
