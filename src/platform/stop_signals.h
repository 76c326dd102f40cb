// The signals that ask a process to end (SIGTERM, SIGINT, SIGHUP), for a
// process that must finish the piece of work it is in first: a job action
// that ended between its file's move and its record would leave the job
// for a recovery to settle. Held back while work runs, they are let in only
// while the process waits for its next piece of work.
#pragma once

#include <string_view>

namespace tarnel::platform {

// Blocks the stop signals in the calling thread (threads it starts later
// inherit that) and records their arrival with a handler instead of the
// default action, for the rest of the process.
void defer_stop_signals();

// Whether a stop signal has arrived since defer_stop_signals, or waits,
// held back, to be let in.
bool stop_requested();

enum class WaitOutcome { Readable, Stop, Failed };

// Waits until `fd` can be read (or is at its end, or failed), with the stop
// signals let in for the wait only: one that came during the work before
// is delivered now and ends the wait with Stop. Without
// defer_stop_signals it is a plain wait.
WaitOutcome wait_readable(int fd);

enum class WriteOutcome { Written, Stop, Failed };

// Writes all of `data` to `fd` (a pipe, socket or terminal). A stop that
// waits, held back, does not keep what has room from being written: the
// answer to the work just done still goes out. Only a wait for room lets the
// stop signals in, as wait_readable does, so a peer that stopped reading
// never holds a stop back: Stop, and the rest of `data` is dropped. Failed
// on a write error.
WriteOutcome write_unless_stopped(int fd, std::string_view data);

}  // namespace tarnel::platform
