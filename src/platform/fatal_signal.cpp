#include "platform/fatal_signal.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace tarnel::platform {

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
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &action, nullptr);
}

void end_with_signal(int sig) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // With the default action in force and the signal unblocked, it is
  // delivered before raise returns.
  raise(sig);
  // Not reached unless the signal cannot end the process at all; the
  // status then still says which signal it was.
  _exit(128 + sig);
}

}  // namespace tarnel::platform
