// The fork server's control messages, its loop, and a child's narrowing.
#include "platform/fork_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/landlock_abi.h"
#include "platform/os_error.h"

namespace tarnel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Sends `op`, with `fd` when it is one.
bool send_op(int control, char op, int fd, const void* extra = nullptr, size_t extra_size = 0) {
  char body[8] = {op};
  // One byte of the eight is the op, so at most 7 bytes may follow. The largest extra sent here is
  // a 4-byte errno.
  if (extra_size > sizeof body - 1) return false;
  if (extra_size > 0) std::memcpy(body + 1, extra, extra_size);
  iovec io{body, 1 + extra_size};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    msg.msg_control = space;
    msg.msg_controllen = sizeof space;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  while (true) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE return; without it SIGPIPE could end the
    // process.
    ssize_t n = ::sendmsg(control, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(io.iov_len);
  }
}

// A received message. On any error `fd` is -1; otherwise a descriptor in it is the caller's to
// close.
struct Received {
  int error = 0;  // EPIPE: closed; EPROTO: more than one descriptor, or cut
  char op = 0;
  char extra[7] = {};
  size_t extra_size = 0;
  int fd = -1;
};

// One message; any descriptor past the first is closed on receipt.
Received receive_op(int control) {
  Received r;
  char body[8];
  iovec io{body, sizeof body};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  // Room for four descriptors though one is allowed, so that surplus ones arrive and can be closed
  // and reported.
  alignas(cmsghdr) char space[CMSG_SPACE(4 * sizeof(int))];
  msg.msg_control = space;
  msg.msg_controllen = sizeof space;
  ssize_t n;
  while ((n = ::recvmsg(control, &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (n <= 0) {
    r.error = n == 0 ? EPIPE : errno;
    return r;
  }
  bool extra_fds = (msg.msg_flags & (MSG_CTRUNC | MSG_TRUNC)) != 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The payload is what follows the header: on a 64-bit system two descriptors give a cmsg_len
    // of 24, and (24 - 16) / 4 is 2.
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (r.fd < 0) {
        r.fd = fd;
      } else {
        ::close(fd);
        extra_fds = true;
      }
    }
  }
  r.op = body[0];
  // n is 1 to 8 here, so the subtraction cannot wrap and the rest fits the 7 bytes of `extra`.
  r.extra_size = static_cast<size_t>(n) - 1;
  std::memcpy(r.extra, body + 1, r.extra_size);
  if (extra_fds) {
    if (r.fd >= 0) ::close(r.fd);
    r.fd = -1;
    r.error = EPROTO;
  }
  return r;
}

// Waits for `fd` to be readable until the deadline: 0, ETIMEDOUT, or errno.
int wait_readable(int fd, Clock::time_point deadline) {
  while (true) {
    // Rounded up, so that 0.3 ms left waits 1 ms and does not count as past the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd, POLLIN, 0};
    // The cap keeps the wait within poll's int, about 12 days; a longer one goes round the loop
    // again.
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n > 0) return 0;
  }
}

}  // namespace

Result<void> await_fork_server(int control, Clock::time_point deadline) {
  if (int e = wait_readable(control, deadline)) return os_error(e);
  Received r = receive_op(control);
  if (r.fd >= 0) ::close(r.fd);
  if (r.error != 0) return os_error(r.error == EPROTO ? EPROTO : EPIPE);
  if (r.op != 'R' || r.extra_size != 0) return os_error(EPROTO);
  return {};
}

Result<ForkedReader> fork_reader(int control, Clock::time_point deadline) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return last_os_error();
  // The message holds its own reference to the child's end. The copy here is closed at once, or
  // the program would never see the end of the stream when the child exits.
  const bool sent = send_op(control, 'F', fds[1]);
  ::close(fds[1]);
  if (!sent) {
    ::close(fds[0]);
    return os_error(EPIPE);
  }
  int wait = wait_readable(control, deadline);
  Received r;
  if (wait == 0) r = receive_op(control);
  if (wait != 0 || r.error != 0) {
    ::close(fds[0]);
    if (r.fd >= 0) ::close(r.fd);
    // An error of poll other than the timeout leaves r.error at 0 and is reported as EPIPE.
    return os_error(wait == ETIMEDOUT ? ETIMEDOUT : (r.error == EPROTO ? EPROTO : EPIPE));
  }
  // Both descriptors pass to the caller, who has to close them.
  if (r.op == 'K' && r.fd >= 0 && r.extra_size == 0) return ForkedReader{fds[0], r.fd};
  ::close(fds[0]);
  if (r.fd >= 0) ::close(r.fd);
  int code = 0;
  // `code` stays 0 unless exactly an int came with 'E', so a malformed answer falls into the
  // EPROTO case below. An EAGAIN passes through to the caller.
  if (r.op == 'E' && r.extra_size == sizeof code) std::memcpy(&code, r.extra, sizeof code);
  // The errno of a fork lies in the range the kernel uses.
  if (r.op != 'E' || code <= 0 || code >= 4096 || fork_server_broken(code)) return os_error(EPROTO);
  return os_error(code);
}

// A timeout counts as broken because answers carry no request number: a late 'K' would be taken
// for the answer to the next request.
bool fork_server_broken(int os_code) {
  return os_code == EPIPE || os_code == ETIMEDOUT || os_code == EPROTO;
}

void kill_forked(int pidfd) {
  // A pidfd names the process and not its number, so a reused pid is never hit. The result is
  // ignored, as the child may have ended already.
  if (pidfd >= 0) ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

bool forked_ended(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  // A pidfd turns readable when its process ends. The zero timeout only asks; poll skips a
  // negative descriptor, which gives false.
  return ::poll(&p, 1, 0) != 0;
}

bool fork_server_ready(int control) {
  return send_op(control, 'R', -1);
}

// The descriptors the parent holds for itself: the standard ones, its
// control socket, a child's socket and handle, its libraries' data files
// while it warms.
constexpr rlim_t kParentDescriptors = 32;

int serve_forks(int control, std::chrono::milliseconds rest_after, const std::function<void()>& rest,
                const std::function<void()>& wake, const std::function<void(pid_t)>& forked) {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  // Only the soft limit drops (1024 becomes 32, 16 stays 16), so a child can take the old one back
  // from `files`.
  const rlimit own{std::min(files.rlim_cur, kParentDescriptors), files.rlim_max};
  ::setrlimit(RLIMIT_NOFILE, &own);
  bool resting = false;
  while (true) {
    // Children that ended since, so that no zombie waits for the next fork.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    pollfd p{control, POLLIN, 0};
    // Once resting there is no timeout, so `rest` is not called again until a fork has ended the
    // rest.
    int n = ::poll(&p, 1, resting ? -1 : static_cast<int>(rest_after.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      rest();
      resting = true;
      continue;
    }
    Received r = receive_op(control);
    if (r.error == EINTR || r.error == EAGAIN) continue;
    if (r.error != 0 || r.op != 'F' || r.fd < 0 || r.extra_size != 0) {
      if (r.fd >= 0) ::close(r.fd);
      return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Nothing of the parent's but the standard descriptors: the control
      // socket, and anything a library left open while warming, goes.
      const int end = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 16));
      // The bound is the soft limit from before it was lowered, so descriptors numbered above 32
      // are closed too.
      for (int fd = 3; fd < end; ++fd)
        if (fd != r.fd) ::close(fd);
      // Room for the request's descriptors.
      ::setrlimit(RLIMIT_NOFILE, &files);
      return r.fd;
    }
    if (pid > 0 && forked) forked(pid);
    // Kept before close can overwrite it. `forked` runs only after a successful fork, so a failed
    // fork's errno is still intact.
    const int fork_errno = errno;
    ::close(r.fd);
    // A child that has ended already is not reaped before the top of the loop, so its pid still
    // names it.
    int handle = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
    int code = pid > 0 ? errno : fork_errno;
    // The child's socket is closed here; without a handle the program
    // closes its end, and the child ends at its first read.
    const bool told =
        handle >= 0 ? send_op(control, 'K', handle) : send_op(control, 'E', -1, &code, sizeof code);
    if (handle >= 0) ::close(handle);
    if (!told) return -1;
    // After the answer is sent, so that the program does not wait for `wake`.
    if (resting && pid > 0) {
      resting = false;
      wake();
    }
  }
}

void hold_descriptors_to(size_t handed) {
  // The hard limit drops as well, so an unprivileged child cannot raise it again: 3 handed
  // descriptors give 67.
  const rlimit files{static_cast<rlim_t>(handed + kOwnDescriptors),
                     static_cast<rlim_t>(handed + kOwnDescriptors)};
  ::setrlimit(RLIMIT_NOFILE, &files);
}

int lower_own_priority() {
  // -1 is also a valid priority, so only errno, cleared first, tells a failure.
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, 0);
  if (now == -1 && errno != 0) return errno;
  // Nice 0 becomes 10, and 12 becomes 19, the lowest priority there is.
  if (::setpriority(PRIO_PROCESS, 0, std::min(now + 10, 19)) != 0) return errno;
  constexpr int kWhoProcess = 1, kClassBestEffort = 2, kClassShift = 13, kLowestLevel = 7;
  if (::syscall(SYS_ioprio_set, kWhoProcess, 0, (kClassBestEffort << kClassShift) | kLowestLevel) != 0)
    return errno;
  return 0;
}

namespace {

using namespace landlock;

// A Landlock domain of the child's own: `places`, and of /proc its own
// entries.
void restrict_child(ChildNarrowing& out, const std::vector<std::string>& places) {
  const int abi = landlock_abi();
  if (abi <= 0) {
    // A negative value is an errno negated. The scopes are part of the same ruleset, so they fail
    // with it.
    out.landlock_errno = out.scopes_errno = -abi;
    return;
  }
  RulesetAttr attr{};
  attr.handled_access_fs = handled_fs(abi);
  // No rule below allows a port, so handling these rights denies every TCP bind and connect.
  if (abi >= 4) attr.handled_access_net = kNetBindTcp | kNetConnectTcp;
  if (abi >= 6) attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
  // An older kernel takes the larger struct only if the fields it does not know are zero, hence
  // the ABI checks above.
  const int ruleset = static_cast<int>(::syscall(kLandlockCreateRuleset, &attr, sizeof attr, 0));
  if (ruleset < 0) {
    out.landlock_errno = out.scopes_errno = errno;
    return;
  }
  auto add = [&](const std::string& path) {
    int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    // A place that cannot be opened gets no rule and so stays unreadable.
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      // The kernel refuses a rule that gives a directory right to a plain file.
      PathBeneath rule{kFsReadFile | (S_ISDIR(st.st_mode) ? kFsReadDir : 0), fd};
      ::syscall(kLandlockAddRule, ruleset, kLandlockRulePathBeneath, &rule, 0);
    }
    ::close(fd);
  };
  for (const auto& place : places) add(place);
  // Opened in the child, so the link resolves to the child's own entries and not the parent's.
  add("/proc/self");
  // Without no_new_privs the kernel refuses the domain to an unprivileged process.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::syscall(kLandlockRestrictSelf, ruleset, 0) != 0) {
    out.landlock_errno = out.scopes_errno = errno;
  } else if (abi < 6) {
    out.scopes_errno = ENOSYS;
  }
  ::close(ruleset);
}

}  // namespace

ChildNarrowing narrow_forked_child(SeccompProgram& filter, const std::vector<std::string>& places) {
  ChildNarrowing out;
  restrict_child(out, places);
  // Loaded last, since setting up the domain still opens paths and makes Landlock calls. It is
  // loaded even when the domain failed, and each result is reported separately.
  out.filter_errno = filter.load(::getpid());
  return out;
}

}  // namespace tarnel::platform
