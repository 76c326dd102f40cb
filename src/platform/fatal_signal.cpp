#include "platform/fatal_signal.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

namespace tarnel::platform {
namespace {

// The signal the deadline ends the process with.
std::atomic<int> g_deadline_signal{0};

std::atomic<int> g_listener{-1};
std::atomic<bool> g_ending{false};

// Room for the handler (the record's buffers, the unwinder) on a thread
// whose own stack is spent.
constexpr size_t kThreadSignalStackBytes = 256 * 1024;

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

ThreadSignalStack::ThreadSignalStack() {
  void* base = ::mmap(nullptr, kThreadSignalStackBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  // Without the memory the thread runs as before: a fault there ends the
  // process with its signal, unrecorded.
  if (base == MAP_FAILED) return;
  stack_t alt{};
  alt.ss_sp = base;
  alt.ss_size = kThreadSignalStackBytes;
  if (::sigaltstack(&alt, nullptr) != 0) {
    ::munmap(base, kThreadSignalStackBytes);
    return;
  }
  base_ = base;
}

ThreadSignalStack::~ThreadSignalStack() {
  if (!base_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  ::munmap(base_, kThreadSignalStackBytes);
}

void set_listener_to_stop_at_fatal_signal(int fd) {
  g_listener.store(fd);
}

void stop_listening_at_fatal_signal() {
  g_ending.store(true);
  // Shut, not closed: the number stays the socket's, so nothing else opened
  // meanwhile is ever taken for it by the event loop.
  if (const int fd = g_listener.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

bool ending_by_fatal_signal() {
  return g_ending.load();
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
