// The read-only system-call filter, built with libseccomp: an allow-list.
// The calls named here are those the reader, its libraries (Poppler,
// Tesseract and Leptonica, the image codecs, libzip, pugixml, exiv2, GLib)
// and the C and C++ runtimes were seen to make over the test corpus, the
// fuzz seeds and every conversion (scripts/reader-syscalls traces them
// again when a library changes), grouped below by what they are for. Every
// other call fails with ENOSYS, as on a kernel that lacks it, so a library
// that probes a newer call (clone3, openat2, io_uring) falls back to an
// older one and a sound file still reads; a call of another architecture's
// table (32-bit or x32 on x86-64) ends the process. Calls that name a
// process, a group or a user pass only for the reader itself (0, or the pid
// given at load); where one comparison tells such a use apart it fails with
// EPERM (signals, clone without CLONE_THREAD), else with ENOSYS (limits,
// priority, CPUs). Opens that could write fail with EACCES; changing files,
// new sockets, program starts, fcntl's signal owner, locks and leases,
// flock and tracing fail with EPERM, as on a read-only folder or a machine
// without network.
#include "platform/read_only_filter.h"

#include <fcntl.h>
#include <linux/ioprio.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "platform/os_error.h"

namespace tarnel::platform {

namespace {

struct FilterDeleter {
  void operator()(void* ctx) const { seccomp_release(ctx); }
};
using Filter = std::unique_ptr<void, FilterDeleter>;

// O_TMPFILE carries O_DIRECTORY in its value; the bit of its own is this.
constexpr scmp_datum_t kTmpfileBit = O_TMPFILE & ~O_DIRECTORY;
// Every bit of an open's flags that could make it write.
constexpr scmp_datum_t kWriteOpenBits = O_ACCMODE | O_CREAT | O_TRUNC | kTmpfileBit;
// The kernel reads ioctl and fcntl commands as 32-bit values.
constexpr scmp_datum_t kLow32 = 0xFFFFFFFFu;
// Flags a thread never needs: the namespaces.
constexpr scmp_datum_t kNamespaceFlags =
    CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
constexpr scmp_datum_t kSelf = SeccompProgram::kOwnPidPlaceholder;

scmp_arg_cmp arg_is(unsigned arg, scmp_datum_t value) {
  return scmp_arg_cmp{arg, SCMP_CMP_EQ, value, 0};
}
scmp_arg_cmp arg_is_not(unsigned arg, scmp_datum_t value) {
  return scmp_arg_cmp{arg, SCMP_CMP_NE, value, 0};
}
scmp_arg_cmp bits_are(unsigned arg, scmp_datum_t mask, scmp_datum_t value) {
  return scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, mask, value};
}

// Rules by system-call name. libseccomp knows each architecture's names, so
// a call this architecture does not have (open, fork or the 32-bit-era
// stat calls on arm64) is passed over, not an error.
class Rules {
 public:
  explicit Rules(void* ctx) : ctx_(ctx) {}

  void allow(std::initializer_list<const char*> names) {
    for (const char* name : names) add(SCMP_ACT_ALLOW, name, {});
  }
  void allow_if(const char* name, std::initializer_list<scmp_arg_cmp> conditions) {
    add(SCMP_ACT_ALLOW, name, conditions);
  }
  void refuse(int error, std::initializer_list<const char*> names) {
    for (const char* name : names) add(SCMP_ACT_ERRNO(error), name, {});
  }
  void refuse_if(int error, const char* name, std::initializer_list<scmp_arg_cmp> conditions) {
    add(SCMP_ACT_ERRNO(error), name, conditions);
  }
  // A call newer than libseccomp's table: the number it has on every
  // architecture of the common table (x86-64 and arm64 alike).
  void refuse_new(int error, const char* name, int common_number) {
    const int n = seccomp_syscall_resolve_name(name);
    add_number(SCMP_ACT_ERRNO(error), n == __NR_SCMP_ERROR ? common_number : n, {});
  }
  void allow_new(const char* name, int common_number) {
    const int n = seccomp_syscall_resolve_name(name);
    add_number(SCMP_ACT_ALLOW, n == __NR_SCMP_ERROR ? common_number : n, {});
  }
  // Allowed only when argument `arg` names the process itself: 0, or its
  // pid (the placeholder until load).
  void allow_on_itself(const char* name, unsigned arg, std::initializer_list<scmp_arg_cmp> others = {}) {
    for (scmp_datum_t who : {scmp_datum_t{0}, kSelf}) {
      scmp_arg_cmp conditions[4];
      unsigned n = 0;
      for (const auto& c : others) conditions[n++] = c;
      conditions[n++] = arg_is(arg, who);
      add_array(SCMP_ACT_ALLOW, name, conditions, n);
    }
  }

  int rc() const { return rc_; }

 private:
  void add(uint32_t action, const char* name, std::initializer_list<scmp_arg_cmp> conditions) {
    add_array(action, name, conditions.begin(), static_cast<unsigned>(conditions.size()));
  }
  void add_array(uint32_t action, const char* name, const scmp_arg_cmp* conditions, unsigned count) {
    const int n = seccomp_syscall_resolve_name(name);
    if (n == __NR_SCMP_ERROR) return;  // not a call of this architecture
    add_number(action, n, conditions, count);
  }
  void add_number(uint32_t action, int number, const scmp_arg_cmp* conditions, unsigned count) {
    if (rc_ == 0) rc_ = seccomp_rule_add_array(ctx_, action, number, count, conditions);
  }
  void add_number(uint32_t action, int number, std::initializer_list<scmp_arg_cmp> conditions) {
    add_number(action, number, conditions.begin(), static_cast<unsigned>(conditions.size()));
  }

  void* ctx_;
  int rc_ = 0;
};

// The compiled form of `ctx`, read back from libseccomp's export. Through
// a pipe, not a file: the reader is started with RLIMIT_FSIZE 0, which a
// write to a memory file would break (SIGXFSZ). A filter has at most
// BPF_MAXINSNS (4096) instructions, 32 KiB, less than a pipe holds, so the
// export never waits for the reading.
Result<std::vector<sock_filter>> export_program(void* ctx) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
  int rc = seccomp_export_bpf(ctx, fds[1]);
  ::close(fds[1]);
  std::vector<unsigned char> bytes;
  unsigned char buffer[4096];
  while (rc == 0) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rc = -errno;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fds[0]);
  if (rc == 0 && (bytes.empty() || bytes.size() % sizeof(sock_filter) != 0)) rc = -EINVAL;
  if (rc != 0) return os_error(-rc);
  std::vector<sock_filter> code(bytes.size() / sizeof(sock_filter));
  std::memcpy(code.data(), bytes.data(), bytes.size());
  return code;
}

// Each group below names the calls the reader was seen to make, and a few
// of the same kind that another path of its libraries, or arm64's libc,
// makes instead (noted where they are).

// What the process does to itself alone.
void allow_own_process(Rules& r) {
  // The start: the loader sets the thread pointer, maps the libraries and
  // checks for a preload list; libselinux (through GIO) looks for SELinux
  // as it loads, libnuma (through libheif's HEVC encoder, x265) probes the
  // memory policy of its own thread, the C++ runtime seeds its hashes.
  r.allow({"arch_prctl", "access", "faccessat", "faccessat2", "statfs", "get_mempolicy", "set_mempolicy",
           "getrandom", "sysinfo"});
  // Memory: the allocators (mremap for a large block that grows), the
  // loader's protections, and the memory given back when idle.
  r.allow({"brk", "mmap", "munmap", "mremap", "mprotect", "madvise"});
  // Threads: glibc starts them with clone (clone3 fails with ENOSYS, and
  // glibc falls back), with a robust list, rseq and a tid address each;
  // futexes are their locks; OpenMP counts the CPUs it may use.
  r.allow_if("clone", {bits_are(0, CLONE_THREAD | kNamespaceFlags, CLONE_THREAD)});
  r.allow({"futex", "set_robust_list", "rseq", "set_tid_address", "gettid", "sched_getaffinity",
           "sched_yield", "exit", "exit_group", "restart_syscall"});
  // Its own signal handlers, masks and alternate stack (the crash handler,
  // SIGPIPE ignored, the CPU limit's SIGXCPU), and its own pid.
  r.allow({"rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "getpid"});
  // Clocks and waits: request deadlines, and poll on its socket (ppoll is
  // arm64's poll).
  r.allow({"clock_gettime", "gettimeofday", "nanosleep", "clock_nanosleep", "poll", "ppoll"});
  // Its limits: the memory limit at start, the CPU time per request and its
  // use so far. Limits, priority, CPUs and I/O priority of its own only
  // (0, or its own pid): never another process, a group or a user.
  r.allow({"getrusage"});
  r.allow_on_itself("prlimit64", 0);
  r.allow_on_itself("setpriority", 1, {arg_is(0, PRIO_PROCESS)});
  // Its own priority read, so that a fork server puts itself below the
  // program's (platform/fork_server.h).
  r.allow_on_itself("getpriority", 1, {arg_is(0, PRIO_PROCESS)});
  r.allow_on_itself("ioprio_set", 1, {arg_is(0, IOPRIO_WHO_PROCESS)});
  for (const char* name : {"sched_setaffinity", "sched_setscheduler", "sched_setparam", "sched_setattr"})
    r.allow_on_itself(name, 0);
  // Its second filter: libseccomp asks the kernel what it supports and
  // hands the program over through a pipe (export_program); loading a
  // filter only narrows. prctl beyond that only names its threads and
  // memory maps.
  r.allow({"seccomp", "pipe2"});
  for (scmp_datum_t option : {PR_SET_NO_NEW_PRIVS, PR_SET_NAME, PR_GET_NAME, PR_SET_VMA})
    r.allow_if("prctl", {arg_is(0, option)});
  // Reading the personality, as the sanitizers do; setting one is refused.
  r.allow_if("personality", {arg_is(0, 0xFFFFFFFFu)});
}

// Descriptors: the files it opened, its socket, standard error.
void allow_descriptors(Rules& r) {
  // Reading what it opened, standard error and the filter's memory file.
  r.allow({"read", "pread64", "write", "lseek", "close", "dup", "fadvise64"});
  // Its socket: the frames, sent and received without blocking (sendmsg
  // and recvmsg carry descriptors).
  r.allow({"sendto", "recvfrom", "sendmsg", "recvmsg"});
  // File facts by descriptor or path, folders listed, links read (its own
  // program's path, fontconfig's configuration); the *at forms are arm64's.
  r.allow({"newfstatat", "fstat", "fstatfs", "getdents64", "readlink", "readlinkat"});
  // Opening read-only; an open that could write, create or truncate fails
  // as a folder one may not write to does.
  r.allow_if("open", {bits_are(1, kWriteOpenBits, 0)});
  r.allow_if("openat", {bits_are(2, kWriteOpenBits, 0)});
  for (const auto& [mask, value] : {std::pair<scmp_datum_t, scmp_datum_t>{O_ACCMODE, O_WRONLY},
                                    {O_ACCMODE, O_RDWR},
                                    {O_ACCMODE, O_ACCMODE},
                                    {O_CREAT, O_CREAT},
                                    {O_TRUNC, O_TRUNC},
                                    {kTmpfileBit, kTmpfileBit}}) {
    r.refuse_if(EACCES, "open", {bits_are(1, mask, value)});
    r.refuse_if(EACCES, "openat", {bits_are(2, mask, value)});
  }
  r.refuse(EACCES, {"creat"});
  // No ioctl is needed; pushing input into a terminal on standard error
  // (it would run what is typed into it) keeps its EPERM.
  for (scmp_datum_t request : {TIOCSTI, TIOCLINUX})
    r.refuse_if(EPERM, "ioctl", {bits_are(1, kLow32, request)});
  // fcntl: duplicating, descriptor flags, status flags (the reader opens a
  // file without blocking, then clears O_NONBLOCK), asking about a lock.
  // Not a signal owner (it would send SIGIO, or any signal, to another
  // process), no leases, no locks (a lock on the program's database would
  // stall it), no folder notices.
  for (scmp_datum_t command : {F_DUPFD, F_DUPFD_CLOEXEC, F_GETFD, F_SETFD, F_GETFL, F_GETLK})
    r.allow_if("fcntl", {bits_are(1, kLow32, command)});
  r.allow_if("fcntl", {bits_are(1, kLow32, F_SETFL), bits_are(2, O_ASYNC, 0)});
  r.refuse_if(EPERM, "fcntl", {bits_are(1, kLow32, F_SETFL), bits_are(2, O_ASYNC, O_ASYNC)});
  for (scmp_datum_t command :
       {F_SETOWN, F_SETOWN_EX, F_SETSIG, F_SETLEASE, F_SETLK, F_SETLKW, F_OFD_SETLK, F_OFD_SETLKW, F_NOTIFY})
    r.refuse_if(EPERM, "fcntl", {bits_are(1, kLow32, command)});
  r.refuse(EPERM, {"flock"});
}

// Refused with the error a library meets on a read-only folder, a machine
// without network or a system that forbids it, rather than ENOSYS: it then
// reports that and goes on instead of looking for another call.
void refuse_with_errors(Rules& r, const ReaderFilterOptions& options) {
  r.refuse(EPERM, {"truncate",         "mknod",       "mknodat",      "mkdir",
                   "mkdirat",          "rename",      "renameat",     "renameat2",
                   "unlink",           "unlinkat",    "rmdir",        "link",
                   "linkat",           "symlink",     "symlinkat",    "chmod",
                   "fchmod",           "fchmodat",    "chown",        "fchown",
                   "lchown",           "fchownat",    "setxattr",     "lsetxattr",
                   "fsetxattr",        "removexattr", "lremovexattr", "fremovexattr",
                   "open_by_handle_at"});
  r.refuse_new(EPERM, "fchmodat2", 452);
  r.refuse_new(EPERM, "setxattrat", 463);
  r.refuse_new(EPERM, "removexattrat", 466);
  // The socket the process was given stays; no other one can be made.
  r.refuse(EPERM, {"socket", "socketpair", "connect", "bind", "listen", "accept", "accept4"});
  // The launcher's copy lets the one execve of the reader through.
  if (options.allow_exec)
    r.allow({"execve"});
  else
    r.refuse(EPERM, {"execve"});
  r.refuse(EPERM, {"execveat"});
  // No new process: a child would outlive the reader it was started from.
  r.refuse(EPERM, {"fork", "vfork"});
#if defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer stops the process's threads at exit from a tracer task of
  // its own (a clone without CLONE_THREAD) that traces and signals them,
  // watches its parent and is waited for; the sanitizers test memory through
  // a pipe. A sanitizer build keeps all of that so its reports come.
  r.allow({"ptrace", "kill", "tgkill", "tkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo", "wait4", "waitid",
           "clone", "getppid", "pipe", "pipe2", "getdents"});
  for (scmp_datum_t option : {PR_SET_PTRACER, PR_SET_PDEATHSIG, PR_SET_DUMPABLE, PR_GET_DUMPABLE})
    r.allow_if("prctl", {arg_is(0, option)});
#else
  if (options.allow_fork) {
    // A process of its own, in the namespaces it is in: glibc's fork.
    r.allow_if("clone", {bits_are(0, CLONE_THREAD | kNamespaceFlags, 0)});
    r.allow({"wait4", "waitid"});
    r.allow_new("pidfd_open", 434);
    r.allow_new("landlock_create_ruleset", 444);
    r.allow_new("landlock_add_rule", 445);
    r.allow_new("landlock_restrict_self", 446);
  } else {
    r.refuse_if(EPERM, "clone", {bits_are(0, CLONE_THREAD, 0)});
  }
  r.refuse(EPERM, {"ptrace"});
  // Signals reach this process alone (abort and a thread's signal keep
  // working): kill(-1) would end every program of the user.
  for (const char* name : {"kill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo"}) {
    r.allow_if(name, {arg_is(0, kSelf)});
    r.refuse_if(EPERM, name, {arg_is_not(0, kSelf)});
  }
  // A thread id names no process to compare with.
  r.refuse(EPERM, {"tkill"});
#endif
  r.refuse(EPERM, {"process_vm_readv", "process_vm_writev"});
  // Another process's open files, by a handle on it.
  if (!options.allow_fork) r.refuse_new(EPERM, "pidfd_open", 434);
  r.refuse_new(EPERM, "pidfd_getfd", 438);
  r.refuse_new(EPERM, "pidfd_send_signal", 424);
  // The shared memory, queues and semaphores other programs of the user
  // talk through.
  r.refuse(EPERM, {"shmget", "shmat", "shmctl", "msgget", "msgsnd", "msgrcv", "msgctl", "semget", "semop",
                   "semtimedop", "semctl", "mq_open", "mq_unlink"});
}

}  // namespace

int SeccompProgram::load(pid_t own_pid) noexcept {
  for (auto& op : code_)
    if (BPF_CLASS(op.code) == BPF_JMP && op.k == kOwnPidPlaceholder) op.k = static_cast<uint32_t>(own_pid);
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  sock_fprog program{static_cast<unsigned short>(code_.size()), code_.data()};
  // Threads a library started before this point get the filter too.
  if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0) return errno;
  return 0;
}

Result<void> install_read_only_filter() {
  TRY_ASSIGN(auto program, build_reader_filter({}));
  if (int rc = program.load(::getpid()); rc != 0) return os_error(rc);
  return {};
}

Result<SeccompProgram> build_reader_filter(const ReaderFilterOptions& options) {
  // Unknown calls fail as unknown.
  Filter filter(seccomp_init(SCMP_ACT_ERRNO(ENOSYS)));
  if (!filter) return os_error(ENOMEM);
  void* ctx = filter.get();
  // A call of another architecture's table (32-bit or x32 on x86-64) would
  // be read against the wrong numbers: it ends the whole process, not only
  // its thread, which could leave the others waiting on it. A kernel older
  // than 4.14 knows only the thread's end, libseccomp's default.
  seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
  Rules rules(ctx);
  allow_own_process(rules);
  allow_descriptors(rules);
  refuse_with_errors(rules, options);
  if (rules.rc() != 0) return os_error(-rules.rc());
  TRY_ASSIGN(auto code, export_program(ctx));
  return SeccompProgram(std::move(code));
}

}  // namespace tarnel::platform
