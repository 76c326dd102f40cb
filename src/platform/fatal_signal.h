// The signals that end the process after a fault or an abort (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT): one handler for all of them, and the way
// out that ends the process with the signal whatever handlers other
// libraries installed after ours.
#pragma once

namespace tarnel::platform {

using FatalSignalHandler = void (*)(int sig);

// Installs `handler` for the five signals, for the rest of the process, on
// an alternate stack of the calling thread (room to run after that thread's
// own stack overflowed). The signal is blocked while the handler runs on
// that thread (a fault there ends the process with it), and the handler
// stays in force, so that a fault on another thread meanwhile reaches it
// too; the handler ends the process itself (`end_with_signal`). A library
// that installs its own handler later may still call this one from its own
// (chaining), and then the disposition in force stays that library's.
void install_fatal_signal_handler(FatalSignalHandler handler);

// Ends the process with `sig`, now: the default action restored, the signal
// unblocked for the calling thread and raised. Needed inside a handler that
// may have been reached through another library's handler, where raising
// the signal alone would only bring it back to that handler. Async-signal
// safe; never returns.
[[noreturn]] void end_with_signal(int sig);

// Ends the process with `sig` once `seconds` have passed, whatever the
// calling handler is stuck in then (a write to a hung disk, a lock the
// fault left held): an alarm whose handler ends the process as
// `end_with_signal` does. Armed once, on the first entry into the handler;
// the alarm signal is unblocked for the calling thread, so it is delivered
// even where every other thread blocks it. Async-signal-safe.
void arm_fatal_deadline(int sig, unsigned seconds);

// Gives the calling thread an alternate stack of its own for the handler, for
// as long as the object lives, so that a thread whose stack overflowed can
// still be recorded: the kernel runs a handler on the faulting thread, and
// the stack the fault used up is no place to run it. Every thread the
// program starts holds one (`start_program_thread`, platform/threads.h); the
// thread that installs the handler has its own already.
class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* base_ = nullptr;
};

// The socket on which a second start of the program hands itself over
// (-1: none). From the moment a fatal signal's handler starts
// (`stop_listening_at_fatal_signal`) it takes no connection: a second start
// is refused, and waits for the ending process to let go of the guard,
// rather than hand itself over to it and end.
void set_listener_to_stop_at_fatal_signal(int fd);
// Shuts that socket for new connections and says so to
// `ending_by_fatal_signal`. Async-signal-safe.
void stop_listening_at_fatal_signal();
// Whether a fatal signal's handler has started: the event loop then stops
// watching the socket it shut.
bool ending_by_fatal_signal();

// The calling thread's id (async-signal-safe).
int signal_thread_id();

// Sleeps `milliseconds` (async-signal-safe), for a handler waiting a bounded
// moment for another.
void signal_safe_sleep(unsigned milliseconds);

}  // namespace tarnel::platform
