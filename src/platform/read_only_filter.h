// The kernel's system-call filter that leaves a process able to read: the
// reader of outside files is started under it (the launcher loads it in the
// child, before the reader's code runs) and installs it once more itself, so
// that a parser a hostile file has taken over reaches nothing of the user's.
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
};

// The filter compiled for the machine's architecture. The error carries
// errno.
Result<SeccompProgram> build_reader_filter(const ReaderFilterOptions& options);

// build_reader_filter({}) loaded on the calling process, for good. The error
// carries errno: EINVAL or ENOSYS where the kernel has no system-call
// filter.
Result<void> install_read_only_filter();

}  // namespace tarnel::platform
