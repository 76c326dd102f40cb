// The read-only system-call filter, built with libseccomp. Everything not
// named here stays allowed: the libraries of the reader (Poppler, Tesseract
// and OpenMP, the image codecs) make calls nobody could list in advance,
// and a call missing from an allow-list would break a sound file, not a
// hostile one. What is named is every way to change a file, reach out over
// a new socket, start something else, or reach into another process (its
// memory, its open files, its signals, the shared memory and queues it
// talks through).
#include "platform/read_only_filter.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/os_error.h"

namespace tarnel::platform {

namespace {

struct FilterDeleter {
  void operator()(void* ctx) const { seccomp_release(ctx); }
};
using Filter = std::unique_ptr<void, FilterDeleter>;

// Calls newer than the system headers the build had: libseccomp's own table
// first, else the number they have on every architecture of the common
// table (x86-64 and arm64 alike).
int syscall_number(const char* name, int common_number) {
  const int n = seccomp_syscall_resolve_name(name);
  return n == __NR_SCMP_ERROR ? common_number : n;
}

// O_TMPFILE carries O_DIRECTORY in its value; the bit of its own is this.
constexpr scmp_datum_t kTmpfileBit = O_TMPFILE & ~O_DIRECTORY;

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
  Filter filter(seccomp_init(SCMP_ACT_ALLOW));
  if (!filter) return os_error(ENOMEM);
  void* ctx = filter.get();
  int rc = 0;

  const auto refuse = [&](int number, int error) {
    if (rc == 0) rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(error), number, 0);
  };
  // Opening for writing: an access mode other than read-only, or creating,
  // truncating, an unnamed file. "Permission denied" is what a library
  // already meets on a folder it may not write to.
  const auto refuse_write_flags = [&](int number, unsigned flags_arg) {
    const scmp_datum_t checks[][2] = {{O_ACCMODE, O_WRONLY}, {O_ACCMODE, O_RDWR}, {O_ACCMODE, O_ACCMODE},
                                      {O_CREAT, O_CREAT},    {O_TRUNC, O_TRUNC},  {kTmpfileBit, kTmpfileBit}};
    for (const auto& c : checks) {
      if (rc != 0) return;
      rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), number, 1,
                            scmp_arg_cmp{flags_arg, SCMP_CMP_MASKED_EQ, c[0], c[1]});
    }
  };
  refuse_write_flags(SCMP_SYS(open), 1);
  refuse_write_flags(SCMP_SYS(openat), 2);
  refuse(SCMP_SYS(creat), EACCES);
  // These take their flags in memory the filter cannot read, or do their
  // work where it does not look (io_uring opens files on the kernel's
  // threads). "Not implemented" sends a library back to the plain calls.
  refuse(syscall_number("openat2", 437), ENOSYS);
  refuse(syscall_number("io_uring_setup", 425), ENOSYS);
  refuse(syscall_number("io_uring_enter", 426), ENOSYS);
  refuse(syscall_number("io_uring_register", 427), ENOSYS);
  refuse(SCMP_SYS(open_by_handle_at), EPERM);

  for (int number :
       {SCMP_SYS(truncate), SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(mkdir), SCMP_SYS(mkdirat),
        SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(unlink), SCMP_SYS(unlinkat),
        SCMP_SYS(rmdir), SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(symlink), SCMP_SYS(symlinkat)})
    refuse(number, EPERM);
  // Modes, owners, and the access lists kept in extended attributes.
  for (int number :
       {SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat), syscall_number("fchmodat2", 452),
        SCMP_SYS(chown), SCMP_SYS(fchown), SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(setxattr),
        SCMP_SYS(lsetxattr), SCMP_SYS(fsetxattr), syscall_number("setxattrat", 463), SCMP_SYS(removexattr),
        SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr), syscall_number("removexattrat", 466)})
    refuse(number, EPERM);
  // The socket the process was given stays; no other one can be made.
  for (int number : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
                     SCMP_SYS(listen), SCMP_SYS(accept), SCMP_SYS(accept4)})
    refuse(number, EPERM);
  if (!options.allow_exec) refuse(SCMP_SYS(execve), EPERM);
  refuse(SCMP_SYS(execveat), EPERM);
  // A terminal on standard error would run what is typed into it.
  if (rc == 0)
    rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                          scmp_arg_cmp{1, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, TIOCSTI});
  if (rc == 0)
    rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                          scmp_arg_cmp{1, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, TIOCLINUX});
#if !defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer stops the process's threads with ptrace at exit; a
  // sanitizer build keeps it so its reports still come.
  refuse(SCMP_SYS(ptrace), EPERM);
#endif
  refuse(SCMP_SYS(process_vm_readv), EPERM);
  refuse(SCMP_SYS(process_vm_writev), EPERM);
  // Another process's open files, by a handle on it: the program's own
  // database among them.
  refuse(syscall_number("pidfd_open", 434), EPERM);
  refuse(syscall_number("pidfd_getfd", 438), EPERM);
  refuse(syscall_number("pidfd_send_signal", 424), EPERM);
  // The shared memory, queues and semaphores other programs of the user
  // talk through: an id can be guessed, so each use is refused, not only
  // the look-up.
  for (int number : {SCMP_SYS(shmget), SCMP_SYS(shmat), SCMP_SYS(shmctl), SCMP_SYS(msgget), SCMP_SYS(msgsnd),
                     SCMP_SYS(msgrcv), SCMP_SYS(msgctl), SCMP_SYS(semget), SCMP_SYS(semop),
                     SCMP_SYS(semtimedop), SCMP_SYS(semctl), SCMP_SYS(mq_open), SCMP_SYS(mq_unlink)})
    refuse(number, EPERM);
#if !defined(__SANITIZE_ADDRESS__)
  // Signals reach this process alone (abort and a thread's signal keep
  // working): kill(-1) would end every program of the user. A sanitizer
  // build keeps them with ptrace: its leak checker works on this process
  // from a tracer process of its own.
  const scmp_datum_t self = SeccompProgram::kOwnPidPlaceholder;
  for (int number :
       {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)})
    if (rc == 0)
      rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), number, 1, scmp_arg_cmp{0, SCMP_CMP_NE, self, 0});
  // A thread id names no process to compare with.
  refuse(SCMP_SYS(tkill), EPERM);
#endif

  if (rc != 0) return os_error(-rc);
  TRY_ASSIGN(auto code, export_program(ctx));
  return SeccompProgram(std::move(code));
}

}  // namespace tarnel::platform
