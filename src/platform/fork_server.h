// A clean parent that forks one reader per document, as Chromium's and
// Android's zygotes do: the reader program is started confined once
// (platform/confined_start.h), loads and warms what needs no document, and
// from then on only forks. It never receives, opens or reads a document:
// what it is handed per fork is the socket of the new child, which it
// passes on without reading and closes. A child costs a fork, not a
// program start, and narrows itself before it reads (its own Landlock
// domain scoped for signals and abstract sockets, a filter without fork,
// clone or new sockets), so that it reaches neither its siblings nor the
// parent.
//
// The control socket carries one byte and at most one descriptor a
// message: the program sends 'F' with the child's end of a new socket; the
// parent answers 'K' with a process handle (pidfd) of the child, through
// which the program ends it, or 'E' and the errno of a fork that failed.
// Once warm the parent says 'R'.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/read_only_filter.h"

namespace tarnel::platform {

// --- the program's side ------------------------------------------------------

struct ForkedReader {
  int socket = -1;  // the program's end of the child's own socket
  int pidfd = -1;   // the child, for ending it and seeing it end
};

// Waits until the parent on `control` says it is warm. ETIMEDOUT past the
// deadline; EPIPE when it ended first; EPROTO for anything else it said.
Result<void> await_fork_server(int control, std::chrono::steady_clock::time_point deadline);

// Has the parent fork a reader. A parent that ended, does not answer by
// the deadline or answers out of turn fails with EPIPE, ETIMEDOUT or
// EPROTO (it is to be started again); a fork it was refused fails with
// that errno (EAGAIN: no process left for now).
Result<ForkedReader> fork_reader(int control, std::chrono::steady_clock::time_point deadline);

// True for the errors of fork_reader and await_fork_server that say the
// parent itself is gone or broken.
bool fork_server_broken(int os_code);

// Ends a forked reader at once (SIGKILL through its handle).
void kill_forked(int pidfd);

// True once the forked reader has ended.
bool forked_ended(int pidfd);

// --- the parent's side -------------------------------------------------------

// Says on `control` that the parent is warm. False when the program is gone.
bool fork_server_ready(int control);

// The parent's loop: waits for fork requests on `control` and forks a child
// for each. Returns in the child, with its socket (every other descriptor
// but 0, 1 and 2 closed, the control socket too); returns -1 in the parent
// once the program has closed `control` or sent what it never sends.
// Idle for `rest_after`, the parent calls `rest` once (giving back what it
// warmed) and waits without waking; `wake` runs after the first fork that
// follows. `forked`, when given, learns each child's pid (in the parent's
// pid namespace) as it is forked. Its own descriptors are held to a few
// (the soft limit); each child may hold as many as the hard limit, which
// it lowers again to what its request hands it.
int serve_forks(int control, std::chrono::milliseconds rest_after, const std::function<void()>& rest,
                const std::function<void()>& wake, const std::function<void(pid_t)>& forked = {});

// Puts the calling process (and what it forks from now on) below the
// priority it was started with, for CPU (ten steps of nice) and for I/O
// (the lowest level of the best-effort class: the idle class would leave a
// reader waiting for as long as the user copies files, and its document
// would time out). 0, or the errno of the call that failed.
int lower_own_priority();

// A forked child, once its request is in: it may hold no more descriptors
// than the `handed` ones and the few its libraries open while it reads
// (kOwnDescriptors).
constexpr size_t kOwnDescriptors = 64;
void hold_descriptors_to(size_t handed);

// What a child's narrowing got: an errno per layer, 0 where it holds.
struct ChildNarrowing {
  int landlock_errno = 0;  // ENOSYS where the kernel has no Landlock
  int scopes_errno = 0;    // signals and abstract sockets (Landlock ABI 6)
  int filter_errno = 0;
};

// Narrows a child before it reads: a Landlock domain of its own (beneath
// the parent's, so it only narrows) that reads `places`
// (confined_read_places) and, of /proc, only its own entries, and from
// ABI 6 reaches no signal or abstract socket outside itself; then `filter`
// (loaded with the child's own pid). Call it in the child, before anything
// of a document is read.
ChildNarrowing narrow_forked_child(SeccompProgram& filter, const std::vector<std::string>& places);

}  // namespace tarnel::platform
