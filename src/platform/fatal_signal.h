// The signals that end the process after a fault or an abort (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT): one handler for all of them, and the way
// out that ends the process with the signal whatever handlers other
// libraries installed after ours.
#pragma once

namespace tarnel::platform {

using FatalSignalHandler = void (*)(int sig);

// Installs `handler` for the five signals, for the rest of the process, on
// an alternate stack of the calling thread (room to run after that thread's
// own stack overflowed). The signal is blocked while the handler runs, and
// entering the handler gives the signal its default action back; a library
// that installs its own handler later may still call this one from its own
// (chaining), and then the disposition in force stays that library's.
void install_fatal_signal_handler(FatalSignalHandler handler);

// Ends the process with `sig`, now: the default action restored, the signal
// unblocked for the calling thread and raised. Needed inside a handler that
// may have been reached through another library's handler, where raising
// the signal alone would only bring it back to that handler. Async-signal
// safe; never returns.
[[noreturn]] void end_with_signal(int sig);

}  // namespace tarnel::platform
