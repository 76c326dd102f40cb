// Runs a piece of a test in a child process whose files cannot grow past a
// given size, so that a write fails halfway as on a full disk (the tests
// run as root, whom permissions never stop). The child reports one line of
// text back; the parent's own limits never change.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace tarnel::commands::testing {

// `body` calls `limit()` once it has done what must not be limited (opening
// the database) and returns the line.
inline std::string run_with_file_size_limit(
    rlim_t bytes, const std::function<std::string(const std::function<void()>&)>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const std::string text = body([bytes] {
      struct rlimit limit {};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = bytes;
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    (void)!::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return out;
}

}  // namespace tarnel::commands::testing
