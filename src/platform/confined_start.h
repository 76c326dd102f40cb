// Starting a helper program confined from outside, before its own code runs:
// the reader of outside files is started this way, so that whatever a
// hostile document makes its parsers do, they reach nothing of the user's.
//
// Each start forks a small init of ours, which forks the program and then
// only watches: the program's end, or the end of this process (a lifeline
// pipe whose write end only this process holds), ends everything the
// program started. The layers, each of which holds where another is
// missing:
//   namespaces  own user, pid, mount, network, IPC and UTS namespaces; the
//               init is pid 1 and the program pid 2, on a read-only root
//               that holds only the system data the parsers read (the
//               loader and libraries, fonts, OCR and PDF data, code pages,
//               locales, /dev/null and /dev/urandom, a /proc of its own),
//               the program itself and the folders the caller names
//   landlock    read (and, for the program and its loader, execute)
//               beneath those folders only; from ABI 6 signals and
//               abstract sockets reach nothing outside
//   seccomp     the caller's compiled filter, loaded just before exec
// and always: its own session and process group, no core, no file written
// (RLIMIT_FSIZE 0), the address-space limit, a hard CPU-time limit, a few
// queued signals and descriptors at most (kernel memory that the
// address-space limit does not count), a small process limit where it
// has a user namespace of its own (elsewhere that limit would count every
// process of the user; the kernel exempts root from it), descriptors 0
// (/dev/null), 1 and 2 (the caller's error pipe) and 3 (its socket) and no
// other, and only the environment given.
//
// Nothing between fork and exec allocates or takes a lock: every path,
// string and table is made by start_confined() before it forks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/read_only_filter.h"

namespace tarnel::platform {

// Which layers a start may use; switched off one by one by the tests.
struct ConfinementLayers {
  bool namespaces = true;
  bool landlock = true;
  bool seccomp = true;
};

// Which layers held at a start, and why the missing ones did not (an errno:
// the kernel's refusal, or ENOSYS where it has no such thing). A layer
// switched off by the caller neither holds nor is missing.
struct LayerState {
  bool held = false;
  int missing_errno = 0;
};
struct ConfinementState {
  LayerState namespaces;
  LayerState landlock;
  LayerState landlock_scopes;  // signals and abstract sockets (Landlock ABI 6)
  LayerState seccomp;
};

struct ConfinedCommand {
  std::vector<std::string> argv;  // argv[0] is the executable
  std::vector<std::string> env;   // the whole environment, "NAME=value"
  // Folders and files it may read besides the system data and itself.
  std::vector<std::filesystem::path> readable;
  int socket_fd = -1;         // becomes its descriptor 3
  int error_fd = -1;          // becomes its descriptors 1 and 2
  uint64_t memory_limit = 0;  // address space; 0: none
  uint64_t cpu_seconds = 0;   // CPU time over its whole life; 0: none
  // Descriptors it may hold, when more than the few a reader needs (a fork
  // server's child lowers its own limit to what its request handed it).
  uint64_t descriptor_limit = 0;
  ConfinementLayers layers;
  // Loaded in the child just before exec (a copy per start); null: none.
  const SeccompProgram* filter = nullptr;
};

struct ConfinedProcess {
  pid_t pid = -1;  // the init: the pool waits for it and ends it
  bool own_pid_namespace = false;
  ConfinementState state;
  // A process handle of the init (closed by end_confined), for
  // kill_by_handle from another thread; -1 where the kernel has none.
  int handle = -1;
};

// Starts `command` confined. Fails when it could not be started at all
// (the executable missing, no process left); a layer that is missing only
// shows in the state. User namespaces that the system refused are not
// tried again for a minute; a view that could not be built is tried again
// at the next start.
Result<ConfinedProcess> start_confined(const ConfinedCommand& command);

// The places `command` may read (the system data, the devices, its
// readable folders) that exist here: a fork server's child puts itself in
// a Landlock domain of its own over them (platform/fork_server.h).
std::vector<std::string> confined_read_places(const ConfinedCommand& command);

// Ends the program and everything it started (its pid namespace, or its
// process group) and waits for the init. Blocks for as long as the kernel
// takes to tear the namespaces down (tens of milliseconds).
void end_confined(ConfinedProcess& process);

// Kills the program and everything it started, without waiting for the
// kernel to tear them down; end_confined() then waits for that.
void stop_confined(const ConfinedProcess& process);

// What end_confined() does once the kernel has torn the program down, and
// nothing before: true when that is done (pid and handle gone), false when
// it is still under way.
bool end_confined_if_gone(ConfinedProcess& process);

// Ends the program started as `handle` names it (ConfinedProcess::handle)
// and everything it started, from any thread; end_confined still
// waits for it. Never reaches another process, even once its pid is reused.
void kill_by_handle(int handle);

// The CPU time the program (the init's child) has used so far, in
// milliseconds; none when it cannot be read (gone, or not started yet).
std::optional<uint64_t> program_cpu_ms(const ConfinedProcess& process);

// What a start would get now, for Diagnostics before any reader started:
// the namespaces as a start first uses them (a child made in them maps its
// user and mounts), Landlock and the filter as the kernel offers them.
ConfinementState probe_confinement();

// The state of the latest start in this process, or false when nothing
// was started yet.
bool latest_confinement(ConfinementState& state);

}  // namespace tarnel::platform
