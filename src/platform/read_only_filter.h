// The kernel's system-call filter that leaves a process able to read: the
// reader of outside files is started under it (the launcher loads it in the
// child, before the reader's code runs) and installs it once more itself, so
// that a parser a hostile file has taken over reaches nothing of the user's.
//
// An allow-list: what the reader's libraries need to read what it holds
// and work in its own memory (reading and read-only opening of files, its
// socket and standard error, memory, threads, its own signals, clocks, its
// own limits and priority, loading a further filter). Everything else fails
// with an error rather than a kill (a library that probes a call goes on
// without it): ENOSYS for a call not on the list; EACCES for an open that
// could write, create or truncate; EPERM for changing, linking or removing
// files, new sockets, running programs, new processes (threads still
// start), signals to any process but itself, tracing or reading other
// processes, fcntl's signal owner, locks and leases, and flock. Time stamps,
// keyrings, namespaces and mounts, sessions and process groups, inotify,
// fanotify, userfaultfd, perf events, kcmp, bpf and io_uring are not on the
// list. A call of another architecture's table (32-bit or x32 on x86-64)
// kills the process.
#pragma once

#include <linux/filter.h>
#include <sys/types.h>

#include <vector>

#include "common/result.h"

namespace tarnel::platform {

// A filter compiled ahead of time, so that a child between fork and exec,
// where nothing may allocate, can load it. Where the filter names the
// process's own pid (signals and limits that may reach only itself), the
// program holds kOwnPidPlaceholder, replaced at load by the loader's pid.
class SeccompProgram {
 public:
  static constexpr uint32_t kOwnPidPlaceholder = 0x5A1F0E1Du;  // above any pid_max

  explicit SeccompProgram(std::vector<sock_filter> code) : code_(std::move(code)) {}

  // Sets no_new_privs and loads the filter on every thread of the calling
  // process, with `own_pid` in place of the placeholder (the program is
  // patched in place, so call it once per copy). Async-signal-safe: no
  // allocation, no lock. 0, or the errno of the call that failed.
  int load(pid_t own_pid) noexcept;

  const std::vector<sock_filter>& code() const { return code_; }

 private:
  std::vector<sock_filter> code_;
};

struct ReaderFilterOptions {
  // The launcher's copy lets the one execve of the reader through; the
  // reader's own copy refuses every program start.
  bool allow_exec = false;
  // The fork server's copy (and the launcher's copy for it) lets it start
  // the processes that read one document each: a process of its own (no
  // namespace), waiting for its end, a process handle of it for the
  // program, and the Landlock domain each child puts itself in.
  bool allow_fork = false;
};

// The filter compiled for the machine's architecture. The error carries
// errno.
Result<SeccompProgram> build_reader_filter(const ReaderFilterOptions& options);

// build_reader_filter({}) loaded on the calling process, for good. The error
// carries errno: EINVAL or ENOSYS where the kernel has no system-call
// filter.
Result<void> install_read_only_filter();

}  // namespace tarnel::platform
