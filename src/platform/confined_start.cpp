// The confined start: a plan made before fork (every string, path and table
// the child needs), an init that builds the file-system view and watches,
// and the program's own process, which locks itself in and execs.
//
// Why not bubblewrap: Landlock refuses mount operations to a process it
// restricts, so its rules can be put on only after the view is built, and
// bwrap has no step between building its view and running the program; it
// would need a stage program of ours inside the view to add Landlock, the
// limits and the filter. Here the same process that built the view does
// them, and the program stays an ordinary child of the caller that the
// pool can wait for.
//
// After a fork in a threaded program only system calls are safe: the
// children are made with the clone system call itself (glibc's fork would
// run the program's fork handlers and take the allocator's locks, which a
// thread that does not exist in the child may hold), and the child code
// below calls nothing but system calls on memory the plan prepared.
#include "platform/confined_start.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/landlock_abi.h"
#include "platform/os_error.h"

namespace tarnel::platform {

namespace {

namespace fs = std::filesystem;
using namespace landlock;

// What the child reports over its note pipe: a missing layer (the start
// goes on) or why it could not start (it does not).
enum class Note : int32_t {
  ViewFailed = 1,      // fatal: namespaces or the view could not be built
  StartFailed = 2,     // fatal: the program did not start (fork, exec)
  LandlockFailed = 3,  // the program runs without Landlock
  SeccompFailed = 4,   // the program runs without its filter
};
struct NoteRecord {
  Note note;
  int32_t code;
};

// A process in one of its own user namespaces may start this many
// processes and threads (the reader's recognisers start a thread per
// language).
constexpr rlim_t kProcessLimit = 64;
// Signals it may have queued at once, and descriptors it may hold (its
// parsers open a font or a data file at a time, and its libraries a few).
constexpr rlim_t kSignalLimit = 16;
constexpr rlim_t kDescriptorLimit = 64;

// The folders of system data the parsers read. `exec`: libraries are
// mapped executable from it, so it may not be mounted noexec.
struct SystemPlace {
  const char* path;
  bool exec;
};
constexpr SystemPlace kSystemPlaces[] = {
    {"/usr/lib", true},
    {"/usr/lib64", true},
    {"/usr/lib32", true},
    {"/usr/libx32", true},
    {"/lib", true},
    {"/lib64", true},
    {"/lib32", true},
    {"/libx32", true},
    {"/etc/ld.so.cache", false},
    {"/etc/fonts", false},
    {"/etc/localtime", false},
    {"/usr/share/fonts", false},
    {"/usr/local/share/fonts", false},
    {"/usr/share/fontconfig", false},
    {"/var/cache/fontconfig", false},
    {"/usr/share/poppler", false},
    {"/usr/share/tesseract-ocr", false},
    {"/usr/share/locale", false},
    {"/usr/share/zoneinfo", false},
    {"/usr/share/X11/fonts", false},
};
// Device files: bound as they are (not nodev), readable only.
constexpr const char* kDevices[] = {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/random"};

// Where the view's root is built: a tmpfs mounted here, private to the
// mount namespace, becomes the new root.
constexpr const char* kBase = "/tmp";

struct MountPlan {
  std::string source;  // beneath /oldroot
  std::string target;
  bool file = false;
  bool exec = false;
  bool device = false;
};

struct RulePlan {
  std::string path;
  uint64_t access = 0;
};

// Everything the children use, made before the fork.
struct Plan {
  std::string exec_path;
  std::vector<std::string> arg_store, env_store;
  std::vector<char*> argv, envp;

  bool view = false;
  std::string setgroups = "deny";
  std::string uid_map, gid_map;
  std::vector<std::string> dirs;                           // made in the new root, parents first
  std::vector<std::pair<std::string, std::string>> links;  // (link text, where)
  std::vector<MountPlan> mounts;

  int landlock_abi = 0;  // 0: no Landlock
  RulesetAttr ruleset{};
  std::vector<RulePlan> rules;

  std::optional<SeccompProgram> filter;
  uint64_t memory_limit = 0;
  uint64_t cpu_seconds = 0;
  rlim_t descriptor_limit = 64;

  int socket_fd = -1, error_fd = -1, lifeline_fd = -1, note_fd = -1;
  std::vector<int> init_keeps;  // sorted
};

// The read end of the lifeline: every init holds a copy, and its write end
// only this process, so its end closes the pipe.
int lifeline_read_end() {
  static int fd = [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    int high = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    ::close(fds[0]);
    return high;  // the write end stays open, unused, for the life of the process
  }();
  return fd;
}

// The system's refusal of user namespaces (unprivileged ones switched
// off, or as many as it allows in use) is remembered for a while, so that
// not every start pays a failed clone; after that they are tried again, as
// the cause may be gone. A view that failed to build is not remembered:
// the next start tries it again.
constexpr std::chrono::seconds kNamespaceRetry{60};
std::mutex refusal_mutex;
int refused_errno = 0;
std::chrono::steady_clock::time_point refused_until;

int namespaces_refused_now() {
  std::lock_guard lock(refusal_mutex);
  if (refused_errno != 0 && std::chrono::steady_clock::now() >= refused_until) refused_errno = 0;
  return refused_errno;
}

void remember_refusal(int code) {
  std::lock_guard lock(refusal_mutex);
  refused_errno = code;
  refused_until = std::chrono::steady_clock::now() + kNamespaceRetry;
}

std::mutex latest_mutex;
std::optional<ConfinementState> latest;

// --- the children: system calls only ---------------------------------------

void write_note(int fd, Note note, int code) {
  NoteRecord r{note, code};
  [[maybe_unused]] auto n = ::write(fd, &r, sizeof r);
}

pid_t raw_fork(unsigned long flags) {
  return static_cast<pid_t>(::syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, 0));
}

int write_file(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ssize_t n = ::write(fd, text.data(), text.size());
  int e = n == static_cast<ssize_t>(text.size()) ? 0 : (n < 0 ? errno : EIO);
  ::close(fd);
  return e;
}

// Closes every descriptor but `keep` (sorted).
void close_all_but(const int* keep, size_t count) {
  unsigned from = 0;
  for (size_t i = 0; i <= count; ++i) {
    unsigned to = i < count ? static_cast<unsigned>(keep[i]) : ~0u;
    if (to > from && ::syscall(SYS_close_range, from, to == ~0u ? ~0u : to - 1, 0) != 0) {
      // Kernels before 5.9: one by one, up to the descriptor limit.
      rlimit nofile{};
      ::getrlimit(RLIMIT_NOFILE, &nofile);
      unsigned end = to == ~0u ? static_cast<unsigned>(std::min<rlim_t>(nofile.rlim_cur, 1u << 20)) : to;
      for (unsigned fd = from; fd < end; ++fd) ::close(static_cast<int>(fd));
    }
    if (i < count) from = static_cast<unsigned>(keep[i]) + 1;
  }
}

void reset_signals() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
}

// The mount flags `path` has now (a bind inherits them; a user namespace
// may not clear the ones its parent locked), as mount(2) takes them.
unsigned long kept_flags(const char* path) {
  struct statfs s {};
  if (::statfs(path, &s) != 0) return 0;
  return static_cast<unsigned long>(s.f_flags) &
         (MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_NOATIME | MS_NODIRATIME | MS_RELATIME);
}

int build_view(const Plan& p) {
  if (int e = write_file("/proc/self/setgroups", p.setgroups); e != 0 && e != ENOENT) return e;
  if (int e = write_file("/proc/self/uid_map", p.uid_map)) return e;
  if (int e = write_file("/proc/self/gid_map", p.gid_map)) return e;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  if (::mount("tmpfs", kBase, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=1m,nr_inodes=4096") != 0)
    return errno;
  if (::chdir(kBase) != 0 || ::mkdir("oldroot", 0755) != 0) return errno;
  if (::syscall(SYS_pivot_root, ".", "oldroot") != 0) return errno;
  if (::chdir("/") != 0) return errno;
  for (const auto& d : p.dirs)
    if (::mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  for (const auto& [text, where] : p.links)
    if (::symlink(text.c_str(), where.c_str()) != 0 && errno != EEXIST) return errno;
  for (const auto& m : p.mounts) {
    if (m.file) {
      int fd = ::open(m.target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
    if (::mount(m.source.c_str(), m.target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return errno;
    unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | kept_flags(m.target.c_str());
    if (!m.device) flags |= MS_NODEV;
    if (!m.exec) flags |= MS_NOEXEC;
    if (::mount(nullptr, m.target.c_str(), nullptr, flags, nullptr) != 0) return errno;
  }
  // A /proc of the reader's own pid namespace: itself and its init.
  if (::mkdir("/proc", 0555) != 0 && errno != EEXIST) return errno;
  if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return errno;
  if (::umount2("/oldroot", MNT_DETACH) != 0) return errno;
  if (::rmdir("/oldroot") != 0) return errno;
  if (::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
    return errno;
  // No user namespace inside this one: its root could mount again.
  write_file("/proc/sys/user/max_user_namespaces", "0");
  ::mount(nullptr, "/proc", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
          nullptr);
  return ::chdir("/") != 0 ? errno : 0;
}

int restrict_with_landlock(const Plan& p) {
  int ruleset = static_cast<int>(::syscall(kLandlockCreateRuleset, &p.ruleset, sizeof p.ruleset, 0));
  if (ruleset < 0) return errno;
  for (const auto& rule : p.rules) {
    int fd = ::open(rule.path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) continue;  // gone since the plan was made: nothing to grant
    struct {
      uint64_t allowed_access;
      int32_t parent_fd;
    } __attribute__((packed)) beneath{rule.access, fd};
    ::syscall(kLandlockAddRule, ruleset, kLandlockRulePathBeneath, &beneath, 0);
    ::close(fd);
  }
  int e = 0;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::syscall(kLandlockRestrictSelf, ruleset, 0) != 0)
    e = errno;
  ::close(ruleset);
  return e;
}

[[noreturn]] void run_program(Plan& p) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The init is single-threaded: its end is this process's end.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);

  // The init's own descriptors (its signalfd) may hold any low number, and
  // /dev/null opens at the lowest free one: it goes to 0 before anything
  // else takes its place, so 0 is /dev/null whatever it opened as.
  int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || (null_fd != 0 && ::dup2(null_fd, 0) < 0) || ::dup2(p.socket_fd, 3) < 0 ||
      ::dup2(p.error_fd, 1) < 0 || ::dup2(p.error_fd, 2) < 0) {
    write_note(p.note_fd, Note::StartFailed, errno);
    ::_exit(127);
  }
  if (p.landlock_abi > 0)
    if (int e = restrict_with_landlock(p)) write_note(p.note_fd, Note::LandlockFailed, e);

  const rlimit none_at_all{0, 0};
  ::setrlimit(RLIMIT_FSIZE, &none_at_all);
  ::setrlimit(RLIMIT_CORE, &none_at_all);
  if (p.memory_limit > 0) {
    const rlimit as{static_cast<rlim_t>(p.memory_limit), static_cast<rlim_t>(p.memory_limit)};
    ::setrlimit(RLIMIT_AS, &as);
  }
  if (p.view) {
    const rlimit nproc{kProcessLimit, kProcessLimit};
    ::setrlimit(RLIMIT_NPROC, &nproc);
  }
  // Kernel objects the address-space limit does not count: queued signals
  // (counted for the user, shared with every program of the user's) and
  // descriptors (each pipe holds its buffer in the kernel).
  const rlimit signals{kSignalLimit, kSignalLimit};
  ::setrlimit(RLIMIT_SIGPENDING, &signals);
  const rlimit files{p.descriptor_limit, p.descriptor_limit};
  ::setrlimit(RLIMIT_NOFILE, &files);
  if (p.cpu_seconds > 0) {
    // The program lowers its own soft limit per request; past this one the
    // kernel ends it whatever it does about SIGXCPU.
    const rlimit cpu{static_cast<rlim_t>(p.cpu_seconds), static_cast<rlim_t>(p.cpu_seconds)};
    ::setrlimit(RLIMIT_CPU, &cpu);
  }

  const int keep[] = {0, 1, 2, 3, p.note_fd};
  close_all_but(keep, 5);
  if (p.filter)
    if (int e = p.filter->load(static_cast<pid_t>(::syscall(SYS_getpid))))
      write_note(p.note_fd, Note::SeccompFailed, e);
  ::execve(p.exec_path.c_str(), p.argv.data(), p.envp.data());
  write_note(p.note_fd, Note::StartFailed, errno);
  ::_exit(127);
}

[[noreturn]] void run_init(Plan& p) {
  reset_signals();
  close_all_but(p.init_keeps.data(), p.init_keeps.size());
  ::setsid();
  // A session keyring of its own: the caller's would take the keys it adds.
  ::syscall(SYS_keyctl, 1 /* KEYCTL_JOIN_SESSION_KEYRING */, nullptr);
  if (p.view)
    if (int e = build_view(p)) {
      write_note(p.note_fd, Note::ViewFailed, e);
      ::_exit(127);
    }
  // SIGCHLD for the program's end, SIGTERM for the caller's word to end
  // it (kill_by_handle): SIGKILL would end the init alone, and without a
  // pid namespace of its own what the program started would stay.
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigaddset(&child, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &child, nullptr);
  int child_fd = ::signalfd(-1, &child, SFD_CLOEXEC);

  pid_t program = raw_fork(0);
  if (program < 0) {
    write_note(p.note_fd, Note::StartFailed, errno);
    ::_exit(127);
  }
  if (program == 0) run_program(p);
  ::close(p.note_fd);
  ::close(p.socket_fd);
  ::close(p.error_fd);

  pollfd watch[2] = {{p.lifeline_fd, POLLIN, 0}, {child_fd, POLLIN, 0}};
  const nfds_t count = child_fd >= 0 ? 2 : 1;
  for (bool done = false; !done;) {
    int n = ::poll(watch, count, child_fd >= 0 ? -1 : 100);
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && watch[0].revents != 0) break;  // the caller has ended
    if (n > 0 && count > 1 && watch[1].revents != 0) {
      signalfd_siginfo info;
      if (::read(child_fd, &info, sizeof info) == sizeof info && info.ssi_signo == SIGTERM) break;
    }
    int status = 0;
    for (pid_t w; (w = ::waitpid(-1, &status, WNOHANG)) > 0;)
      if (w == program) done = true;
  }
  // In its own pid namespace the init's end ends every process in it; else
  // the process group goes, the init with it.
  if (!p.view) ::kill(0, SIGKILL);
  ::_exit(0);
}

// --- the plan ---------------------------------------------------------------

int high_copy(int fd) {
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
}

bool beneath(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// The program's loader, which the kernel opens for execution too.
std::string loader_path() {
#if defined(__x86_64__)
  const char* interp = "/lib64/ld-linux-x86-64.so.2";
#elif defined(__aarch64__)
  const char* interp = "/lib/ld-linux-aarch64.so.1";
#else
  const char* interp = "";
#endif
  std::error_code ec;
  auto real = fs::canonical(interp, ec);
  return ec ? std::string() : real.string();
}

struct Place {
  std::string path;  // as the program sees it
  std::string real;  // what it resolves to outside
  bool dir = false;
  bool exec = false;
  bool device = false;
  bool run = false;  // the program or its loader
};

void add_dirs_for(Plan& p, const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    p.dirs.push_back(path.substr(0, slash));
}

void plan_view(Plan& p, std::vector<Place>& places) {
  // Parents before children; a place beneath one already bound comes with
  // it, but for the program, which is bound again over a folder that may
  // be mounted noexec.
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.path < b.path; });
  std::vector<std::string> bound;
  for (const auto& place : places) {
    if (!place.run &&
        std::any_of(bound.begin(), bound.end(), [&](const std::string& b) { return beneath(place.path, b); }))
      continue;
    add_dirs_for(p, place.path);
    if (place.dir) p.dirs.push_back(place.path);
    p.mounts.push_back(
        {"/oldroot" + place.real, place.path, !place.dir, place.exec || place.run, place.device});
    bound.push_back(place.path);
  }
  std::sort(p.dirs.begin(), p.dirs.end());
  p.dirs.erase(std::unique(p.dirs.begin(), p.dirs.end()), p.dirs.end());
}

Result<Plan> make_plan(const ConfinedCommand& command, bool view) {
  Plan p;
  std::error_code ec;
  if (command.argv.empty()) return os_error(EINVAL);
  auto exec_real = fs::canonical(command.argv[0], ec);
  if (ec) return os_error(ec.value());
  p.exec_path = exec_real.string();
  p.arg_store = command.argv;
  p.env_store = command.env;
  for (auto& a : p.arg_store) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
  for (auto& e : p.env_store) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);

  // The places the program reads, each once, as it names them.
  std::vector<Place> places;
  auto add = [&](const std::string& path, bool exec, bool device, bool run) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISLNK(st.st_mode) && path.find('/', 1) == std::string::npos) {
      // A merged /usr: /lib is a link into it, kept as a link.
      char text[4096];
      ssize_t n = ::readlink(path.c_str(), text, sizeof text - 1);
      if (n > 0) p.links.emplace_back(std::string(text, static_cast<size_t>(n)), path);
      return;
    }
    auto real = fs::canonical(path, ec);
    if (ec || ::stat(real.c_str(), &st) != 0) return;
    places.push_back({path, real.string(), S_ISDIR(st.st_mode), exec, device, run});
  };
  for (const auto& s : kSystemPlaces) add(s.path, s.exec, false, false);
  for (const char* d : kDevices) add(d, false, true, false);
  for (const auto& r : command.readable) add(r.string(), false, false, false);
  add(p.exec_path, true, false, true);
  const std::string loader = loader_path();

  p.view = view;
  if (view) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root outside is nobody inside: an exec there gains no capabilities.
    const unsigned inside_uid = uid == 0 ? 65534 : uid;
    const unsigned inside_gid = gid == 0 ? 65534 : gid;
    p.uid_map = std::to_string(inside_uid) + " " + std::to_string(uid) + " 1\n";
    p.gid_map = std::to_string(inside_gid) + " " + std::to_string(gid) + " 1\n";
    plan_view(p, places);
  }

  if (command.layers.landlock) {
    const int abi = landlock_abi();
    if (abi > 0) {
      p.landlock_abi = abi;
      p.ruleset.handled_access_fs = handled_fs(abi);
      if (abi >= 4) p.ruleset.handled_access_net = kNetBindTcp | kNetConnectTcp;
      if (abi >= 6) p.ruleset.scoped = kScopeAbstractUnixSocket | kScopeSignal;
      for (const auto& place : places) {
        uint64_t access = kFsReadFile | (place.dir ? kFsReadDir : 0);
        if (place.run) access |= kFsExecute;
        p.rules.push_back({place.path, access});
      }
      if (!loader.empty()) p.rules.push_back({loader, kFsReadFile | kFsExecute});
      // In the view, its own /proc, which shows only the processes of its
      // pid namespace: a fork server's children each narrow it to their
      // own entries in a domain of their own (platform/fork_server.h).
      // Elsewhere only its own entries, and Landlock keeps it from those of
      // processes outside its domain.
      p.rules.push_back({view ? "/proc" : "/proc/self", kFsReadFile | kFsReadDir});
    }
  }
  if (command.filter) p.filter = *command.filter;
#if !defined(__SANITIZE_ADDRESS__)
  // A sanitizer build reserves terabytes of shadow memory.
  p.memory_limit = command.memory_limit;
#endif
  p.cpu_seconds = command.cpu_seconds;
  p.descriptor_limit = std::max<rlim_t>(kDescriptorLimit, command.descriptor_limit);
  return p;
}

void record_latest(const ConfinementState& state) {
  std::lock_guard lock(latest_mutex);
  latest = state;
}

}  // namespace

std::vector<std::string> confined_read_places(const ConfinedCommand& command) {
  std::vector<std::string> places;
  auto add = [&](const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) places.push_back(path);
  };
  for (const auto& s : kSystemPlaces) add(s.path);
  for (const char* d : kDevices) add(d);
  for (const auto& r : command.readable) add(r.string());
  return places;
}

Result<ConfinedProcess> start_confined(const ConfinedCommand& command) {
  // Without namespaces when the system refused them lately; a start whose
  // namespaces or view fail is made again without them, and its state says
  // why.
  int refused = command.layers.namespaces ? namespaces_refused_now() : 0;
  bool view = command.layers.namespaces && refused == 0;
  for (int round = 0; round < 2; ++round) {
    TRY_ASSIGN(auto plan, make_plan(command, view));
    ConfinementState state;
    if (command.layers.namespaces && !view) state.namespaces.missing_errno = refused;
    if (command.layers.landlock) {
      if (plan.landlock_abi > 0) {
        state.landlock.held = true;
        state.landlock_scopes.held = plan.landlock_abi >= 6;
        if (plan.landlock_abi < 6) state.landlock_scopes.missing_errno = ENOSYS;
      } else {
        state.landlock.missing_errno = state.landlock_scopes.missing_errno = -landlock_abi();
      }
    }
    state.seccomp.held = command.layers.seccomp && command.filter;

    int notes[2];
    if (::pipe2(notes, O_CLOEXEC) != 0) return last_os_error();
    plan.note_fd = high_copy(notes[1]);
    ::close(notes[1]);
    plan.socket_fd = high_copy(command.socket_fd);
    plan.error_fd = high_copy(command.error_fd);
    plan.lifeline_fd = lifeline_read_end();
    auto close_copies = [&] {
      for (int fd : {plan.note_fd, plan.socket_fd, plan.error_fd})
        if (fd >= 0) ::close(fd);
    };
    if (plan.note_fd < 0 || plan.socket_fd < 0 || plan.error_fd < 0 || plan.lifeline_fd < 0) {
      int e = errno;
      close_copies();
      ::close(notes[0]);
      return os_error(e);
    }
    plan.init_keeps = {plan.note_fd, plan.socket_fd, plan.error_fd, plan.lifeline_fd};
    std::sort(plan.init_keeps.begin(), plan.init_keeps.end());
    if (!command.layers.seccomp) plan.filter.reset();

    const unsigned long flags =
        view ? CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS : 0;
    pid_t pid = raw_fork(flags);
    if (pid == 0) run_init(plan);
    const int fork_errno = errno;
    close_copies();
    if (pid < 0) {
      ::close(notes[0]);
      if (view &&
          (fork_errno == EPERM || fork_errno == EINVAL || fork_errno == ENOSPC || fork_errno == EUSERS)) {
        remember_refusal(fork_errno);
        refused = fork_errno;
        view = false;
        continue;
      }
      return os_error(fork_errno);
    }

    // The note pipe closes when the program has exec'd (or ended).
    std::optional<NoteRecord> fatal;
    NoteRecord r{};
    for (;;) {
      ssize_t n = ::read(notes[0], &r, sizeof r);
      if (n < 0 && errno == EINTR) continue;
      if (n != static_cast<ssize_t>(sizeof r)) break;
      if (r.note == Note::LandlockFailed) {
        state.landlock = {false, r.code};
        state.landlock_scopes = {false, r.code};
      } else if (r.note == Note::SeccompFailed) {
        state.seccomp = {false, r.code};
      } else {
        fatal = r;
      }
    }
    ::close(notes[0]);
    if (fatal) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (fatal->note == Note::ViewFailed && view) {
        refused = fatal->code != 0 ? fatal->code : EPERM;
        view = false;
        continue;
      }
      return os_error(fatal->code);
    }
    state.namespaces.held = view;
    ConfinedProcess process{pid, view, state};
    // A handle that names this process and no other, even once its pid is
    // reused: the init stays our unreaped child until end_confined.
    process.handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process.handle >= 0) ::fcntl(process.handle, F_SETFD, FD_CLOEXEC);
    record_latest(state);
    return process;
  }
  return os_error(EAGAIN);  // not reached: the second round starts without namespaces
}

void stop_confined(const ConfinedProcess& process) {
  if (process.pid <= 0) return;
  // The pid namespace ends with its init; without one, the process group
  // (the init's, which the program and what it started share). The init
  // is our unreaped child until end_confined, so its pid names it still.
  if (process.own_pid_namespace)
    ::kill(process.pid, SIGKILL);
  else
    ::kill(-process.pid, SIGKILL);
}

namespace {

// Waits for the init (`wait`), or only looks whether it has ended; true
// once it is waited for and its handle closed.
bool wait_for_init(ConfinedProcess& process, bool wait) {
  if (process.pid <= 0) return true;
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(process.pid, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (got == 0) return false;
  process.pid = -1;
  if (process.handle >= 0) ::close(process.handle);
  process.handle = -1;
  return true;
}

}  // namespace

void end_confined(ConfinedProcess& process) {
  if (process.pid <= 0) return;
  stop_confined(process);
  wait_for_init(process, true);
}

bool end_confined_if_gone(ConfinedProcess& process) {
  return wait_for_init(process, false);
}

void kill_by_handle(int handle) {
  // The init ends everything at SIGTERM (above); end_confined still kills
  // and waits.
  if (handle >= 0) ::syscall(SYS_pidfd_send_signal, handle, SIGTERM, nullptr, 0);
}

std::optional<uint64_t> program_cpu_ms(const ConfinedProcess& process) {
  // The program is the init's only child; /proc names it by its pid here.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", process.pid, process.pid);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[512];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  text[n] = 0;
  const long child = std::strtol(text, nullptr, 10);
  if (child <= 0) return std::nullopt;
  std::snprintf(path, sizeof path, "/proc/%ld/stat", child);
  fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char stat[1024];
  n = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  stat[n] = 0;
  // Past the name in parentheses (which may hold anything): field 3 on;
  // utime and stime are fields 14 and 15.
  const char* at = std::strrchr(stat, ')');
  if (!at) return std::nullopt;
  unsigned long long fields[13] = {};
  int field = 2;
  for (const char* c = at + 1; *c && field < 15; ++c) {
    if (*c == ' ') {
      ++field;
      if (field >= 14) fields[field - 14] = std::strtoull(c + 1, nullptr, 10);
    }
  }
  static const long ticks = ::sysconf(_SC_CLK_TCK);
  if (field < 15 || ticks <= 0) return std::nullopt;
  return (fields[0] + fields[1]) * 1000 / static_cast<unsigned long long>(ticks);
}

ConfinementState probe_confinement() {
  ConfinementState state;
  // What a start would get: a child in the namespaces of a reader that
  // takes the steps a start takes first (its user map, a private mount
  // tree and a tmpfs), or the system's refusal of them.
  if (int refused = namespaces_refused_now()) {
    state.namespaces.missing_errno = refused;
  } else {
    const std::string uid_map =
        std::to_string(::geteuid() == 0 ? 65534 : ::geteuid()) + " " + std::to_string(::geteuid()) + " 1\n";
    const pid_t pid =
        raw_fork(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS);
    if (pid == 0) {
      int e = write_file("/proc/self/uid_map", uid_map);
      if (e == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) e = errno;
      if (e == 0 && ::mount("tmpfs", kBase, "tmpfs", MS_NOSUID | MS_NODEV, "size=4k") != 0) e = errno;
      ::_exit(e > 0 && e < 256 ? e : (e == 0 ? 0 : 255));
    }
    if (pid < 0) {
      state.namespaces.missing_errno = errno;
    } else {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : EPERM;
      state.namespaces = code == 0 ? LayerState{true, 0} : LayerState{false, code};
    }
  }
  const int abi = landlock_abi();
  state.landlock = abi > 0 ? LayerState{true, 0} : LayerState{false, -abi};
  state.landlock_scopes = abi >= 6 ? LayerState{true, 0} : LayerState{false, abi > 0 ? ENOSYS : -abi};
  state.seccomp.held = ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;
  if (!state.seccomp.held) state.seccomp.missing_errno = errno;
  return state;
}

bool latest_confinement(ConfinementState& state) {
  std::lock_guard lock(latest_mutex);
  if (!latest) return false;
  state = *latest;
  return true;
}

}  // namespace tarnel::platform
