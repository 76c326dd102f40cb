#include "platform/fatal_signal.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

namespace tarnel::platform {
namespace {

// The signal the deadline ends the process with.
std::atomic<int> g_deadline_signal{0};

void on_deadline(int) {
  end_with_signal(g_deadline_signal.load());
}

// Puts `handler` in force for `sig` and unblocks it for the calling thread.
void take_signal(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

}  // namespace

void install_fatal_signal_handler(FatalSignalHandler handler) {
  // The kernel keeps only the stack's address, for the rest of the process:
  // static storage, so no allocation is left behind with nothing pointing at
  // it.
  alignas(16) static char alt_stack[1024 * 1024];
  stack_t alt{};
  alt.ss_sp = alt_stack;
  alt.ss_size = sizeof alt_stack;
  sigaltstack(&alt, nullptr);
  struct sigaction action {};
  action.sa_handler = handler;
  // No SA_RESETHAND: a fault on a second thread while the first is in the
  // handler must reach the handler too (and wait there for the first's
  // record), not end the process at once with the default action. A fault
  // inside the handler on its own thread finds the signal blocked, and the
  // kernel ends the process with it.
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &action, nullptr);
}

void end_with_signal(int sig) {
  take_signal(sig, SIG_DFL);
  // With the default action in force and the signal unblocked, it is
  // delivered before raise returns.
  raise(sig);
  // Not reached unless the signal cannot end the process at all; the
  // status then still says which signal it was.
  _exit(128 + sig);
}

void arm_fatal_deadline(int sig, unsigned seconds) {
  g_deadline_signal.store(sig);
  take_signal(SIGALRM, on_deadline);
  alarm(seconds);
}

int signal_thread_id() {
  return static_cast<int>(gettid());
}

void signal_safe_sleep(unsigned milliseconds) {
  timespec pause{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1'000'000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace tarnel::platform
