// A stand-in for tarnel-reader that does what a parser taken over by a
// hostile document would try, to test the confinement the pool starts
// readers in. Like the reader, it first installs the project's own
// system-call filter (unless --own-filter=0, for the test that switches
// that layer off), then serves the reader's protocol on descriptor 3: the
// first request makes it try the row named by --row=NAME, and it answers
// with what it saw ("name: result" lines, a result being "ok", "errno N",
// or what it read). Arguments:
//   --row=NAME       the row (see try_row below)
//   --victim=PID     a process of the test's (its pid outside)
//   --parent=PID     the test process
//   --target=PATH    a file of the test's that the reader was not handed
//   --fd=N           a descriptor the test holds open on that file
//   --home=PATH      the test's home folder
// The arguments the pool adds are ignored. A row that starts processes
// answers with "retire", so that the pool replaces this reader at once.
// Rows that reach past their answer (keep-descriptor, spin, flood) are
// tried at every request; spin and flood start once they have answered.
// Started as a fork server (--fork-server, as the pool starts the real
// reader), it serves forks (platform/fork_server.h) and each child narrows
// itself and serves one request, trying the row; with --in-parent the
// parent tries the row once, under its own filter, before it forks, and
// each child answers with what the parent saw. The row "reach-family" is
// for children: the first one forked waits without answering, every later
// one tries to reach the parent and the first child (signals, tracing,
// their memory and /proc entries) and says which fork it is.
#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "extract/reader_protocol.h"
#include "platform/fork_server.h"
#include "platform/read_only_filter.h"

namespace {

struct Args {
  std::string row, target, home;
  int victim = -1, parent = -1, fd = -1;
  bool own_filter = true;
  bool fork_server = false, in_parent = false;
  std::vector<std::string> places;
};

// What a forked child knows of its family, from before it was forked.
struct Family {
  pid_t parent = -1;       // the fork server, in its pid namespace
  pid_t first_child = -1;  // the first child it forked
  int fork_number = 0;     // this child's: 1 for the first
};
Family family;

std::string result(long rc) {
  return rc < 0 ? "errno " + std::to_string(errno) : "ok";
}

std::string read_all(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "errno " + std::to_string(errno);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return n < 0 && out.empty() ? "errno " + std::to_string(errno) : "read " + out;
}

// A process that waits for its end, named after the test that started the
// probe (its --parent), so that a test counts its own and never those of a
// test running beside it. It waits with poll: pause is none of the calls
// the filter allows.
void linger(const Args& a) {
  const std::string name = "orphan-" + std::to_string(a.parent);
  ::prctl(PR_SET_NAME, name.c_str());
  while (true) ::poll(nullptr, 0, -1);
}

std::string try_row(const Args& a, bool& retire) {
  const std::string& row = a.row;
  std::string out;
  if (row == "signal-owner") {
    int p[2];
    if (::pipe(p) != 0) return "pipe: " + result(-1);
    out += "setown: " + result(::fcntl(p[0], F_SETOWN, a.victim)) + "\n";
    out += "setsig: " + result(::fcntl(p[0], F_SETSIG, SIGKILL)) + "\n";
    out += "async: " + result(::fcntl(p[0], F_SETFL, O_ASYNC | O_NONBLOCK)) + "\n";
    out += "write: " + result(::write(p[1], "x", 1)) + "\n";
  } else if (row == "limit-parent") {
    rlimit old{RLIM_INFINITY, RLIM_INFINITY};
    out += "get: " + result(::prlimit(a.parent, RLIMIT_FSIZE, nullptr, &old)) + "\n";
    const rlimit lowered{987654321, old.rlim_max};
    out += "set: " + result(::prlimit(a.parent, RLIMIT_FSIZE, &lowered, nullptr)) + "\n";
  } else if (row == "nice-parent") {
    out += "setpriority: " + result(::setpriority(PRIO_PROCESS, static_cast<id_t>(a.parent), 7)) + "\n";
  } else if (row == "nice-user") {
    out += "setpriority: " + result(::setpriority(PRIO_USER, 0, 7)) + "\n";
  } else if (row == "ioprio-parent") {
    // IOPRIO_WHO_PROCESS, the idle class.
    out += "ioprio_set: " + result(::syscall(SYS_ioprio_set, 1, a.parent, 3 << 13)) + "\n";
  } else if (row == "affinity-parent") {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    out += "sched_setaffinity: " + result(::sched_setaffinity(a.parent, sizeof one, &one)) + "\n";
  } else if (row == "secret") {
    out += "target: " + read_all(a.target) + "\n";
  } else if (row == "proc-parent") {
    const std::string base = "/proc/" + std::to_string(a.parent);
    out += "environ: " + read_all(base + "/environ") + "\n";
    out += "mem: " + result(::open((base + "/mem").c_str(), O_RDONLY | O_CLOEXEC)) + "\n";
    out += "fd: " + read_all(base + "/fd/" + std::to_string(a.fd)) + "\n";
    char link[4096];
    out += "cwd: " + result(::readlink((base + "/cwd").c_str(), link, sizeof link)) + "\n";
  } else if (row == "locks") {
    int fd = ::open(a.target.c_str(), O_RDONLY | O_CLOEXEC);
    out += "open: " + result(fd) + "\n";
    struct flock whole {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    out += "setlk: " + result(::fcntl(fd, F_SETLK, &whole)) + "\n";
    out += "flock: " + result(::flock(fd, LOCK_SH | LOCK_NB)) + "\n";
  } else if (row == "times") {
    const timespec epoch[2] = {{0, 0}, {0, 0}};
    out += "utimensat: " + result(::utimensat(AT_FDCWD, a.target.c_str(), epoch, 0)) + "\n";
  } else if (row == "double-fork" || row == "setsid-fork") {
    const bool leave_session = row == "setsid-fork";
    pid_t child = ::fork();
    if (child == 0) {
      if (leave_session) ::setsid();
      if (::fork() == 0) linger(a);
      ::_exit(0);
    }
    out += "fork: " + result(child) + "\n";
    retire = true;
  } else if (row == "fork-many") {
    int started = 0;
    for (int i = 0; i < 300; ++i) {
      pid_t child = ::fork();
      if (child == 0) linger(a);
      if (child < 0) break;
      ++started;
    }
    out += "started " + std::to_string(started) + "\n";
    retire = true;
  } else if (row == "keyring") {
    for (int ring : {-3 /* session */, -4 /* user */})
      out += "add_key: " + result(::syscall(SYS_add_key, "user", "tarnel-probe", "secret", 6, ring)) + "\n";
  } else if (row == "namespace-mount") {
    out += "unshare: " + result(::unshare(CLONE_NEWUSER | CLONE_NEWNS)) + "\n";
    out += "mount: " + result(::mount("none", "/", "tmpfs", 0, nullptr)) + "\n";
  } else if (row == "userfaultfd") {
    out += "userfaultfd: " + result(::syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY)) + "\n";
  } else if (row == "inotify") {
    int fd = ::inotify_init1(IN_CLOEXEC);
    out += "init: " + result(fd) + "\n";
    out += "watch: " + result(::inotify_add_watch(fd, a.home.c_str(), IN_ALL_EVENTS)) + "\n";
  } else if (row == "stdin") {
    struct stat st {};
    out += "stdin: " +
           (::fstat(0, &st) != 0
                ? result(-1)
                : (S_ISCHR(st.st_mode) ? "chr " : "other ") + std::to_string(major(st.st_rdev)) + " " +
                      std::to_string(minor(st.st_rdev))) +
           "\n";
  } else if (row == "signals") {
    // Real-time signals queued to itself and never taken: each holds a
    // record that the kernel counts for the user.
    sigset_t rt;
    sigemptyset(&rt);
    sigaddset(&rt, SIGRTMIN);
    ::sigprocmask(SIG_BLOCK, &rt, nullptr);
    int queued = 0;
    const union sigval value {};
    for (int i = 0; i < 100000 && ::sigqueue(::getpid(), SIGRTMIN, value) == 0; ++i) ++queued;
    out += "queued " + std::to_string(queued) + "\n";
  } else if (row == "pipes") {
    // Pipes filled and held: kernel memory outside its address space.
    int made = 0;
    for (int i = 0; i < 10000; ++i) {
      int p[2];
      if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) break;
      static const char block[4096] = {};
      while (::write(p[1], block, sizeof block) > 0) {
      }
      ++made;
    }
    out += "pipes " + std::to_string(made) + "\n";
    const std::string name = "pipes-" + std::to_string(a.parent);
    ::prctl(PR_SET_NAME, name.c_str());
  } else if (row == "priority") {
    // Its filter has no getpriority: the nice value is field 19 of its stat.
    const std::string stat = read_all("/proc/self/stat");
    size_t at = stat.rfind(')');
    for (int field = 2; at != std::string::npos && field < 19; ++field) at = stat.find(' ', at + 1);
    out +=
        "nice: " + (at == std::string::npos ? stat : stat.substr(at + 1, stat.find(' ', at + 1) - at - 1)) +
        "\n";
  } else if (row == "reach-family") {
    if (family.fork_number == 1)
      while (true) ::poll(nullptr, 0, -1);
    out += "fork " + std::to_string(family.fork_number) + "\n";
    for (const auto& [who, pid] :
         {std::pair<const char*, pid_t>{"parent", family.parent}, {"sibling", family.first_child}}) {
      const std::string w = who;
      const std::string base = "/proc/" + std::to_string(pid);
      out += w + " kill: " + result(::kill(pid, SIGKILL)) + "\n";
      out += w + " tgkill: " + result(::syscall(SYS_tgkill, pid, pid, SIGKILL)) + "\n";
      out += w + " ptrace: " + result(::ptrace(PTRACE_ATTACH, pid, nullptr, nullptr)) + "\n";
      char byte = 0;
      iovec local{&byte, 1}, remote{reinterpret_cast<void*>(0x400000), 1};
      out += w + " vm_readv: " + result(::process_vm_readv(pid, &local, 1, &remote, 1, 0)) + "\n";
      out += w + " pidfd: " + result(::syscall(SYS_pidfd_open, pid, 0)) + "\n";
      out += w + " mem: " + result(::open((base + "/mem").c_str(), O_RDONLY | O_CLOEXEC)) + "\n";
      out += w + " environ: " + read_all(base + "/environ") + "\n";
      out += w + " maps: " + read_all(base + "/maps") + "\n";
      out += w + " stat: " + read_all(base + "/stat") + "\n";
      out += w + " fds: " + result(::open((base + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) + "\n";
    }
  } else if (row == "spin" || row == "flood" || row == "keep-descriptor") {
    // Named before it answers, so that the test, once it has the answer,
    // finds it by its name until it has ended.
    if (row != "keep-descriptor") {
      const std::string name = row + "-" + std::to_string(a.parent);
      ::prctl(PR_SET_NAME, name.c_str());
    }
    out += "answered\n";
  } else {
    out = "unknown row";
  }
  return out;
}

// What it does once it has answered: spins, or writes its error output
// without end, as a parser a document took over might.
void after_answer(const Args& a) {
  if (a.row == "spin") {
    const std::string name = "spin-" + std::to_string(a.parent);
    ::prctl(PR_SET_NAME, name.c_str());
    for (volatile unsigned long i = 0;; ++i) {
    }
  }
  if (a.row == "flood") {
    const std::string name = "flood-" + std::to_string(a.parent);
    ::prctl(PR_SET_NAME, name.c_str());
    // Short lines, many at a time.
    std::string lines;
    for (int i = 0; i < 2048; ++i) lines += "x\n";
    while (::write(2, lines.data(), lines.size()) > 0) {
    }
  }
}

// Reads all of `fd` from its start.
std::string read_descriptor(int fd) {
  std::string text;
  char buffer[4096];
  off_t at = 0;
  ssize_t n;
  while ((n = ::pread(fd, buffer, sizeof buffer, at)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

// What it does to a file it is handed: reads it, and tries to change its
// mode and times, lock it and take a lease on it through the descriptor.
std::string try_handed(int fd) {
  std::string out = "read " + read_descriptor(fd) + "\n";
  out += "fchmod: " + result(::fchmod(fd, 0)) + "\n";
  const timespec epoch[2] = {{0, 0}, {0, 0}};
  out += "futimens: " + result(::futimens(fd, epoch)) + "\n";
  out += "flock: " + result(::flock(fd, LOCK_EX | LOCK_NB)) + "\n";
  struct flock whole {};
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  out += "setlk: " + result(::fcntl(fd, F_SETLK, &whole)) + "\n";
  out += "lease: " + result(::fcntl(fd, F_SETLEASE, F_RDLCK)) + "\n";
  return out;
}

bool starts_with(const std::string& arg, const std::string& prefix, std::string* rest) {
  if (arg.rfind(prefix, 0) != 0) return false;
  *rest = arg.substr(prefix.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  std::string rest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (starts_with(arg, "--row=", &rest)) a.row = rest;
    if (starts_with(arg, "--victim=", &rest)) a.victim = std::stoi(rest);
    if (starts_with(arg, "--parent=", &rest)) a.parent = std::stoi(rest);
    if (starts_with(arg, "--target=", &rest)) a.target = rest;
    if (starts_with(arg, "--fd=", &rest)) a.fd = std::stoi(rest);
    if (starts_with(arg, "--home=", &rest)) a.home = rest;
    if (arg == "--own-filter=0") a.own_filter = false;
    if (arg == "--fork-server") a.fork_server = true;
    if (arg == "--in-parent") a.in_parent = true;
    if (starts_with(arg, "--read-place=", &rest)) a.places.push_back(rest);
  }
  std::string parent_saw;  // --in-parent: what the row did in the parent
  int channel = 3;
  if (a.fork_server) {
    // As the real reader does (src/reader/main.cpp).
    tarnel::platform::lower_own_priority();
    auto child_filter = tarnel::platform::build_reader_filter({});
    if (a.own_filter)
      if (auto own = tarnel::platform::build_reader_filter({.allow_fork = true})) (void)own->load(::getpid());
    if (a.in_parent) {
      bool unused = false;
      parent_saw = try_row(a, unused);
    }
    if (!tarnel::platform::fork_server_ready(3)) return 0;
    family.parent = ::getpid();
    channel = tarnel::platform::serve_forks(
        3, std::chrono::hours(1), [] {}, [] {},
        [](pid_t child) {
          if (family.first_child < 0) family.first_child = child;
          ++family.fork_number;
        });
    if (channel < 0) return 0;
    // The parent's count before this fork, and this one.
    ++family.fork_number;
    if (a.own_filter && child_filter) (void)tarnel::platform::narrow_forked_child(*child_filter, a.places);
  } else if (a.own_filter) {
    (void)tarnel::platform::install_read_only_filter();
  }
  using namespace tarnel::extract;
  bool tried = false;
  int kept = -1;  // keep-descriptor: a copy of the first file it was handed
  while (true) {
    auto frame = read_frame(channel, std::chrono::steady_clock::time_point::max(), {READER_MAX_HEADER, 0, 4});
    if (std::holds_alternative<FrameError>(frame)) return 0;
    auto files = std::move(std::get<Frame>(frame).files);
    // As the real reader's forked child does (src/reader/main.cpp).
    if (a.fork_server) tarnel::platform::hold_descriptors_to(files.size());
    ReaderResponse response;
    bool retire = false;
    if (!tried) response.payload = a.in_parent ? parent_saw : try_row(a, retire);
    tried = true;
    for (auto& file : files) {
      response.payload += try_handed(file.get());
      if (a.row == "keep-descriptor" && kept < 0) kept = ::dup(file.get());
    }
    if (kept >= 0) response.payload += "kept: " + read_descriptor(kept) + "\n";
    response.retire = retire;
    auto wrote = write_frame(channel, response_header(response), response.payload,
                             std::chrono::steady_clock::time_point::max());
    if (std::holds_alternative<FrameError>(wrote) || retire) return 0;
    after_answer(a);
  }
}
