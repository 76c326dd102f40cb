// The kernel's system-call filter that leaves a process able to read: the
// reader of outside files installs it before its first request, so that a
// parser a hostile file has taken over reaches nothing of the user's.
//
// Refused, each with an error rather than a kill (a library that tries to
// write its cache, or to start a helper, goes on without it): opening a file
// for writing, creating, truncating, renaming and removing files and
// folders, making links, changing modes, owners and access lists, opening,
// connecting, binding or accepting sockets, running programs, tracing or
// writing into other processes, and pushing input into a terminal. What the
// process already holds keeps working: its socket, standard error, the
// files it opened, memory, threads.
#pragma once

#include "common/result.h"

namespace tarnel::platform {

// Installs the filter on every thread of the calling process, for good.
// The error carries errno: EINVAL or ENOSYS where the kernel has no
// system-call filter.
Result<void> install_read_only_filter();

}  // namespace tarnel::platform
