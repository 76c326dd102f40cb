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

// The calling thread's id (async-signal-safe).
int signal_thread_id();

// Sleeps `milliseconds` (async-signal-safe), for a handler waiting a bounded
// moment for another.
void signal_safe_sleep(unsigned milliseconds);

}  // namespace tarnel::platform
