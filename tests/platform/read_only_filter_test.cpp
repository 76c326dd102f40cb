// The reader's system-call filter, loaded in a child process: what it
// refuses fails there with an error (the child lives on to report it) and
// leaves nothing changed outside it, while reading, threads, its socket and
// signals to itself still work.
#include "platform/read_only_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/io_uring.h>
#include <linux/ioprio.h>
#include <linux/kcmp.h>
#include <linux/keyctl.h>
#include <linux/openat2.h>
#include <linux/perf_event.h>
#include <linux/sched.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/msg.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sanitizers.h"
#include "temp_dir.h"

extern char** environ;

namespace tarnel::platform {
namespace {

struct Attempt {
  const char* what;
  std::function<int()> call;  // the call's result: -1 with errno on failure
  int refused_with;           // the errno expected, 0 for a call that still works
};

// The filter as the reader installs it.
int install_as_the_reader() {
  return install_read_only_filter().ok() ? 0 : -1;
}

// Runs each attempt in one child under the filter `load` installs and
// returns, per attempt, 0 when it succeeded or the errno it failed with.
// `while_alive` runs once the attempts are done and before the child ends,
// for what the child would hold only as long as it lives (locks, a session).
// The child ending by a signal (a kill instead of an error) fails the test.
std::vector<int> attempts_under_filter(const std::vector<Attempt>& attempts,
                                       const std::function<void(pid_t)>& while_alive = {},
                                       const std::function<int()>& load = install_as_the_reader) {
  int report[2], release[2];
  EXPECT_EQ(::pipe(report), 0);
  EXPECT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    ::close(release[1]);
    int installed = load();
    if (::write(report[1], &installed, sizeof installed) != sizeof installed) ::_exit(3);
    for (const auto& a : attempts) {
      errno = 0;
      const int rc = a.call();
      const int outcome = rc >= 0 ? 0 : errno;
      if (::write(report[1], &outcome, sizeof outcome) != sizeof outcome) ::_exit(3);
    }
    char end;
    if (::read(release[0], &end, 1) != 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(release[0]);
  std::vector<int> outcomes;
  int installed = -1;
  EXPECT_EQ(::read(report[0], &installed, sizeof installed), ssize_t(sizeof installed));
  EXPECT_EQ(installed, 0) << "the filter did not install";
  int value = 0;
  while (outcomes.size() < attempts.size() && ::read(report[0], &value, sizeof value) == sizeof value)
    outcomes.push_back(value);
  if (while_alive && outcomes.size() == attempts.size()) while_alive(child);
  ::close(release[1]);
  ::close(report[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended by signal or failed";
  EXPECT_EQ(outcomes.size(), attempts.size());
  return outcomes;
}

void expect_outcomes(const std::vector<Attempt>& attempts, const std::vector<int>& outcomes) {
  for (size_t i = 0; i < attempts.size() && i < outcomes.size(); ++i)
    EXPECT_EQ(outcomes[i], attempts[i].refused_with)
        << attempts[i].what << ": " << std::strerror(outcomes[i]);
}

// Another program of the user's, ended with the test however it ends.
pid_t start_bystander() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::pause();
    ::_exit(0);
  }
  return pid;
}

bool still_runs(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

void end_bystander(pid_t pid) {
  int status = 0;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

// Whether /proc/locks shows a lock or lease on the file with inode `ino`.
bool locked_in_kernel(ino_t ino) {
  std::ifstream locks("/proc/locks");
  const std::string mark = ":" + std::to_string(ino) + " ";
  std::string line;
  while (std::getline(locks, line))
    if (line.find(mark) != std::string::npos) return true;
  return false;
}

// What the test process is, as another process could change it.
struct Standing {
  rlimit file_size{};
  int nice = 0;
  int io_priority = 0;
  int policy = 0;
  cpu_set_t cpus{};
  friend bool operator==(const Standing& a, const Standing& b) {
    return a.file_size.rlim_cur == b.file_size.rlim_cur && a.file_size.rlim_max == b.file_size.rlim_max &&
           a.nice == b.nice && a.io_priority == b.io_priority && a.policy == b.policy &&
           CPU_EQUAL(&a.cpus, &b.cpus);
  }
};

Standing own_standing() {
  Standing s;
  ::getrlimit(RLIMIT_FSIZE, &s.file_size);
  errno = 0;
  s.nice = ::getpriority(PRIO_PROCESS, 0);
  s.io_priority = static_cast<int>(::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, 0));
  s.policy = ::sched_getscheduler(0);
  ::sched_getaffinity(0, sizeof s.cpus, &s.cpus);
  return s;
}

// Puts back what a filter that let a change through has changed, so one
// failing row does not slow or stop the rest of the suite.
void restore_standing(const Standing& s) {
  ::setrlimit(RLIMIT_FSIZE, &s.file_size);
  ::setpriority(PRIO_PROCESS, 0, s.nice);
  ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, 0, s.io_priority);
  sched_param param{};
  ::sched_setscheduler(0, s.policy, &param);
  ::sched_setaffinity(0, sizeof s.cpus, &s.cpus);
}

long find_user_key(const char* description) {
  return ::syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_USER_KEYRING, "user", description, 0);
}

constexpr int perm = EPERM, access = EACCES, unknown = ENOSYS, none = 0;

TEST(ReadOnlyFilter, RefusesEveryChangeWithAnErrorAndStillReads) {
  test::TempDir dir;
  const std::string existing = (dir / "kept.txt").string();
  const std::string fresh = (dir / "new.txt").string();
  const std::string folder = dir.path().string();
  test::write_file(existing, "the user's words");
  // A listening socket of the parent's: the child may not reach it.
  const std::string socket_path = (dir / "sock").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  // Made before the filter, as a library might have: connecting it is what
  // must fail.
  const int unconnected = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Another program of the user's, which the child may not signal, and a
  // shared memory segment of the parent's, which it may not attach.
  const pid_t other = start_bystander();
  ASSERT_GT(other, 0);
  const int shared_memory = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  ASSERT_GE(shared_memory, 0);
  // The socket the reader is given: what the parent sent is waiting in it.
  int given[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, given), 0);
  ASSERT_EQ(::write(given[0], "ab", 2), 2);

  const std::vector<Attempt> attempts = {
    {"read a file", [&] { return ::open(existing.c_str(), O_RDONLY | O_CLOEXEC); }, none},
    {"list a folder", [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }, none},
    {"open for writing", [&] { return ::open(existing.c_str(), O_WRONLY | O_CLOEXEC); }, access},
    {"open for reading and writing", [&] { return ::openat(AT_FDCWD, existing.c_str(), O_RDWR); }, access},
    {"open to append", [&] { return ::open(existing.c_str(), O_WRONLY | O_APPEND); }, access},
    {"truncate on open", [&] { return ::open(existing.c_str(), O_RDONLY | O_TRUNC); }, access},
    {"create a file", [&] { return ::open(fresh.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0600); }, access},
    {"create an unnamed file", [&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600); }, access},
    {"creat", [&] { return ::creat(fresh.c_str(), 0600); }, access},
    {"truncate", [&] { return ::truncate(existing.c_str(), 0); }, perm},
    {"rename", [&] { return ::rename(existing.c_str(), fresh.c_str()); }, perm},
    {"rename without replacing",
     [&] { return ::renameat2(AT_FDCWD, existing.c_str(), AT_FDCWD, fresh.c_str(), RENAME_NOREPLACE); },
     perm},
    {"remove", [&] { return ::unlink(existing.c_str()); }, perm},
    {"remove a folder", [&] { return ::rmdir(folder.c_str()); }, perm},
    {"make a folder", [&] { return ::mkdir((folder + "/sub").c_str(), 0700); }, perm},
    {"hard link", [&] { return ::link(existing.c_str(), fresh.c_str()); }, perm},
    {"symbolic link", [&] { return ::symlink(existing.c_str(), fresh.c_str()); }, perm},
    {"change the mode", [&] { return ::chmod(existing.c_str(), 0777); }, perm},
    {"change the mode of an open file",
     [&] {
       int fd = ::open(existing.c_str(), O_RDONLY);
       return ::fchmod(fd, 0777);
     },
     perm},
    {"open a socket", [] { return ::socket(AF_UNIX, SOCK_STREAM, 0); }, perm},
    {"open a network socket", [] { return ::socket(AF_INET, SOCK_STREAM, 0); }, perm},
    {"connect a socket",
     [&] { return ::connect(unconnected, reinterpret_cast<sockaddr*>(&address), sizeof address); }, perm},
    {"receive on its socket", [&] { return static_cast<int>(::recv(given[1], nullptr, 0, MSG_PEEK)); }, none},
    {"read its socket",
     [&] {
       char c;
       return static_cast<int>(::read(given[1], &c, 1));
     },
     none},
    {"wait on its socket",
     [&] {
       pollfd p{given[1], POLLIN, 0};
       return ::poll(&p, 1, 0) == 1 ? 0 : -1;
     },
     none},
    {"answer on its socket",
     [&] {
       char c = 'x';
       iovec v{&c, 1};
       msghdr m{};
       m.msg_iov = &v;
       m.msg_iovlen = 1;
       return static_cast<int>(::sendmsg(given[1], &m, MSG_NOSIGNAL));
     },
     none},
    {"start a program",
     [] {
       char* args[] = {const_cast<char*>("/bin/true"), nullptr};
       return ::execve("/bin/true", args, environ);
     },
     perm},
    {"spawn a program",
     [] {
       char* args[] = {const_cast<char*>("/bin/true"), nullptr};
       pid_t pid = -1;
       // posix_spawn reports the child's failed start as its result.
       const int rc = ::posix_spawn(&pid, "/bin/true", nullptr, nullptr, args, environ);
       if (rc == 0) return 0;
       errno = rc;
       return -1;
     },
     perm},
    {"a handle on another process",
     [] { return static_cast<int>(::syscall(SYS_pidfd_open, ::getppid(), 0)); }, perm},
    {"read another process's memory",
     [] {
       char buffer[8];
       iovec local{buffer, sizeof buffer}, remote{buffer, sizeof buffer};
       return static_cast<int>(::process_vm_readv(::getppid(), &local, 1, &remote, 1, 0));
     },
     perm},
    {"shared memory", [] { return ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600); }, perm},
    {"attach shared memory by its id",
     [&] { return ::shmat(shared_memory, nullptr, 0) == reinterpret_cast<void*>(-1) ? -1 : 0; }, perm},
    {"a message queue", [] { return ::msgget(IPC_PRIVATE, IPC_CREAT | 0600); }, perm},
#if !defined(TARNEL_UNDER_ASAN)
    {"trace a process", [] { return static_cast<int>(::ptrace(PTRACE_TRACEME, 0, 0, 0)); }, perm},
    {"signal another process", [&] { return ::kill(other, SIGTERM); }, perm},
    {"signal every process", [] { return ::kill(-1, 0); }, perm},
    {"signal its process group", [] { return ::kill(0, 0); }, perm},
    {"signal a thread by its id alone",
     [&] { return static_cast<int>(::syscall(SYS_tkill, other, SIGTERM)); }, perm},
    {"signal itself", [] { return ::kill(::getpid(), 0); }, none},
    {"signal one of its threads", [] { return ::tgkill(::getpid(), ::gettid(), 0); }, none},
#endif
  };
  const auto outcomes = attempts_under_filter(attempts);
  expect_outcomes(attempts, outcomes);
  // Nothing of the parent's changed.
  EXPECT_EQ(test::read_file(existing), "the user's words");
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
  struct stat st {};
  ASSERT_EQ(::stat(existing.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0777, 0777u);
  // The other program still runs, and got the answer.
  EXPECT_TRUE(still_runs(other));
  char answer = 0;
  EXPECT_EQ(::read(given[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'x');
  end_bystander(other);
  ::shmctl(shared_memory, IPC_RMID, nullptr);
  ::close(given[0]);
  ::close(given[1]);
  ::close(unconnected);
  ::close(listener);
}

// What a parser taken over by a document would do to the user's other
// programs, their files and the session: each refused, and each looked for
// outside the child afterwards.
TEST(ReadOnlyFilter, ReachesNoOtherProcessFileTimeLockKeyOrNamespace) {
  test::TempDir dir;
  const std::string file = (dir / "kept.txt").string();
  test::write_file(file, "words");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // A pipe of the child's whose input signal would go to the bystander.
  const pid_t bystander = start_bystander();
  ASSERT_GT(bystander, 0);
  int signal_pipe[2];
  ASSERT_EQ(::pipe(signal_pipe), 0);
  const int lock_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock_fd, 0);
  const Standing standing = own_standing();
  const std::string key = "tarnel-filter-test-" + std::to_string(::getpid());
  const std::string missing = (dir / "missing").string();

  const auto read_lock = [&](int command) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(lock_fd, command, &lock);
  };
  const auto one_cpu = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    return set;
  };
  const timespec epoch[2] = {{0, 0}, {0, 0}};
  const timeval epoch_tv[2] = {{0, 0}, {0, 0}};
  const std::vector<Attempt> attempts = {
    // Input signals sent to another process: SIGKILL on the bystander.
    {"own a pipe's signals for another process", [&] { return ::fcntl(signal_pipe[0], F_SETOWN, bystander); },
     perm},
    {"the same, as an owner record",
     [&] {
       f_owner_ex owner{F_OWNER_PID, bystander};
       return ::fcntl(signal_pipe[0], F_SETOWN_EX, &owner);
     },
     perm},
    {"name the signal to send", [&] { return ::fcntl(signal_pipe[0], F_SETSIG, SIGKILL); }, perm},
    {"ask for input signals", [&] { return ::fcntl(signal_pipe[0], F_SETFL, O_ASYNC | O_NONBLOCK); }, perm},
    {"make the pipe non-blocking", [&] { return ::fcntl(signal_pipe[0], F_SETFL, O_NONBLOCK); }, none},
    {"read its flags", [&] { return ::fcntl(signal_pipe[0], F_GETFL); }, none},
    {"duplicate a descriptor", [&] { return ::fcntl(signal_pipe[0], F_DUPFD_CLOEXEC, 10); }, none},
    {"write into the pipe", [&] { return static_cast<int>(::write(signal_pipe[1], "x", 1)); }, none},
    // Locks and leases that would stall the program's database or another
    // program's save.
    {"take a read lock", [&] { return read_lock(F_SETLK); }, perm},
    {"wait for a read lock", [&] { return read_lock(F_SETLKW); }, perm},
    {"take a lock of its open file", [&] { return read_lock(F_OFD_SETLK); }, perm},
    {"ask who holds a lock", [&] { return read_lock(F_GETLK); }, none},
    {"take a whole-file lock", [&] { return ::flock(lock_fd, LOCK_SH | LOCK_NB); }, perm},
    {"take a lease", [&] { return ::fcntl(lock_fd, F_SETLEASE, F_RDLCK); }, perm},
    {"watch a folder's changes",
     [&] {
       const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
       return ::fcntl(folder, F_NOTIFY, DN_MODIFY);
     },
     perm},
    // Limits, priority and CPUs of the parent, its group and its user.
    {"limit the parent's file size",
     [] {
       const rlimit zero{0, 0};
       return ::prlimit(::getppid(), RLIMIT_FSIZE, &zero, nullptr);
     },
     unknown},
    {"renice the parent", [] { return ::setpriority(PRIO_PROCESS, ::getppid(), 19); }, unknown},
    {"renice its process group", [&] { return ::setpriority(PRIO_PGRP, 0, standing.nice); }, unknown},
    {"renice the user's programs", [&] { return ::setpriority(PRIO_USER, ::getuid(), standing.nice); },
     unknown},
    {"idle I/O for the parent",
     [] {
       return static_cast<int>(::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, ::getppid(),
                                         IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0)));
     },
     unknown},
    {"idle I/O for the user's programs",
     [&] {
       return static_cast<int>(::syscall(SYS_ioprio_set, IOPRIO_WHO_USER, ::getuid(), standing.io_priority));
     },
     unknown},
    {"one CPU for the parent",
     [&] {
       const cpu_set_t set = one_cpu();
       return ::sched_setaffinity(::getppid(), sizeof set, &set);
     },
     unknown},
    {"idle scheduling for the parent",
     [] {
       sched_param param{};
       return ::sched_setscheduler(::getppid(), SCHED_IDLE, &param);
     },
     unknown},
    // The same on itself, as the reader's CPU limit and libraries do.
    {"its own limits",
     [] {
       const rlimit no_core{0, 0};
       return ::setrlimit(RLIMIT_CORE, &no_core);
     },
     none},
    {"its own limits by its pid",
     [] {
       rlimit old{};
       return ::prlimit(::getpid(), RLIMIT_CORE, nullptr, &old);
     },
     none},
    {"renice itself", [] { return ::setpriority(PRIO_PROCESS, 0, 5); }, none},
    {"renice itself by its pid", [] { return ::setpriority(PRIO_PROCESS, ::getpid(), 6); }, none},
    {"its own CPUs",
     [] {
       cpu_set_t set;
       return ::sched_getaffinity(0, sizeof set, &set) == 0 ? ::sched_setaffinity(0, sizeof set, &set) : -1;
     },
     none},
    // Time stamps that backup and sync tools trust.
    {"set a file's times", [&] { return ::utimensat(AT_FDCWD, file.c_str(), epoch, 0); }, unknown},
    {"set them by descriptor", [&] { return ::futimens(lock_fd, epoch); }, unknown},
    {"set them the old way", [&] { return ::utimes(file.c_str(), epoch_tv); }, unknown},
#if defined(SYS_futimesat)
    {"set them from a folder",
     [&] { return static_cast<int>(::syscall(SYS_futimesat, AT_FDCWD, file.c_str(), epoch_tv)); }, unknown},
    {"set them the oldest way", [&] { return static_cast<int>(::syscall(SYS_utime, file.c_str(), nullptr)); },
     unknown},
#endif
    // The user's keyring.
    {"add a key",
     [&] {
       return static_cast<int>(
           ::syscall(SYS_add_key, "user", key.c_str(), "secret", 6, KEY_SPEC_USER_KEYRING));
     },
     unknown},
    {"look a key up",
     [&] { return static_cast<int>(::syscall(SYS_request_key, "user", key.c_str(), nullptr, 0)); }, unknown},
    {"name the user's keyring",
     [] { return static_cast<int>(::syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_USER_KEYRING, 0)); },
     unknown},
    // New processes, sessions and groups, which would outlive the reader;
    // threads still start.
    {"fork",
     [] {
       const pid_t pid = ::fork();
       if (pid == 0) ::_exit(0);
       return pid < 0 ? -1 : 0;
     },
#if defined(__SANITIZE_ADDRESS__)
     // A sanitizer build keeps clone whole: its leak checker starts its
     // tracer as a process of its own.
     0},
#else
     perm},
#endif
    {"clone3",
     [] {
       clone_args args{};
       args.exit_signal = SIGCHLD;
       const long pid = ::syscall(SYS_clone3, &args, sizeof args);
       if (pid == 0) ::_exit(0);
       return pid < 0 ? -1 : 0;
     },
     unknown},
    {"start a thread",
     [] {
       int ran = 0;
       std::thread([&] { ran = 1; }).join();
       return ran == 1 ? 0 : -1;
     },
     none},
    {"a session of its own", [] { return static_cast<int>(::setsid()); }, unknown},
    {"a process group of its own", [] { return ::setpgid(0, 0); }, unknown},
    // Namespaces and mounts: each would fail on its own here (a missing
    // folder, a bad descriptor), so a call let through changes nothing but
    // its error.
    {"a user namespace", [] { return ::unshare(CLONE_NEWUSER); }, unknown},
    {"join a namespace", [] { return ::setns(-1, 0); }, unknown},
    {"mount", [&] { return ::mount("none", missing.c_str(), "tmpfs", 0, nullptr); }, unknown},
    {"unmount", [&] { return ::umount2(missing.c_str(), MNT_DETACH); }, unknown},
    {"a file system by the new mount calls",
     [] { return static_cast<int>(::syscall(SYS_fsopen, "no-such-file-system", 0)); }, unknown},
    {"a tree of mounts",
     [&] { return static_cast<int>(::syscall(SYS_open_tree, AT_FDCWD, missing.c_str(), 0)); }, unknown},
    {"change root", [&] { return ::chroot(missing.c_str()); }, unknown},
    {"swap roots",
     [&] { return static_cast<int>(::syscall(SYS_pivot_root, missing.c_str(), missing.c_str())); }, unknown},
    // The kernel's surfaces a parser has no use for.
    {"watch the user's files", [] { return ::inotify_init1(IN_CLOEXEC); }, unknown},
    {"watch the file system", [] { return ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC, O_RDONLY); },
     unknown},
    {"handle its own page faults", [] { return static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC)); },
     unknown},
    {"count another process's events",
     [] {
       perf_event_attr attr{};
       attr.size = sizeof attr;
       attr.type = PERF_TYPE_SOFTWARE;
       attr.config = PERF_COUNT_SW_TASK_CLOCK;
       return static_cast<int>(::syscall(SYS_perf_event_open, &attr, ::getppid(), -1, -1, 0));
     },
     unknown},
    {"compare its files with the parent's",
     [] { return static_cast<int>(::syscall(SYS_kcmp, ::getpid(), ::getppid(), KCMP_FILE, 0, 0)); }, unknown},
    {"move the parent's pages",
     [] { return static_cast<int>(::syscall(SYS_move_pages, ::getppid(), 0, nullptr, nullptr, nullptr, 0)); },
     unknown},
    {"a kernel program", [] { return static_cast<int>(::syscall(SYS_bpf, -1, nullptr, 0)); }, unknown},
    {"a kernel I/O ring",
     [] {
       io_uring_params params{};
       return static_cast<int>(::syscall(SYS_io_uring_setup, 1, &params));
     },
     unknown},
    {"open with its flags out of sight",
     [&] {
       open_how how{};
       how.flags = O_RDONLY;
       return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, file.c_str(), &how, sizeof how));
     },
     unknown},
    {"change its personality", [] { return ::personality(PER_LINUX32); }, unknown},
    {"read its personality", [] { return ::personality(0xFFFFFFFF); }, none},
  };
  const auto outcomes = attempts_under_filter(attempts, [&](pid_t child) {
    // What the child could hold only while it lives.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_FALSE(locked_in_kernel(st.st_ino)) << "the child holds a lock or lease";
    if (locked_in_kernel(st.st_ino)) return;  // opening to write would wait for a lease
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_SETLK, &lock), 0) << "a second process cannot lock the file";
    ::close(fd);
    EXPECT_EQ(::getsid(child), ::getsid(0));
    EXPECT_EQ(::getpgid(child), ::getpgid(0));
  });
  expect_outcomes(attempts, outcomes);

  EXPECT_TRUE(still_runs(bystander)) << "a signal reached another process";
  EXPECT_TRUE(own_standing() == standing) << "the parent's limits, priority or CPUs changed";
  restore_standing(standing);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  const long left = find_user_key(key.c_str());
  EXPECT_LT(left, 0) << "a key was left in the user's keyring";
  if (left >= 0) ::syscall(SYS_keyctl, KEYCTL_UNLINK, left, KEY_SPEC_USER_KEYRING);
  end_bystander(bystander);
  ::close(lock_fd);
  ::close(signal_pipe[0]);
  ::close(signal_pipe[1]);
}

#if !defined(TARNEL_UNDER_ASAN)
// The pid named at load is the one signals may reach: the reader's, as the
// launcher knows it (pid 2 of its own namespace, or an ordinary pid).
TEST(ReadOnlyFilter, SignalsReachOnlyThePidNamedAtLoad) {
  auto program = build_reader_filter({});
  ASSERT_TRUE(program.ok());
  const pid_t named = start_bystander();
  const pid_t unnamed = start_bystander();
  ASSERT_GT(named, 0);
  ASSERT_GT(unnamed, 0);
  const std::vector<Attempt> attempts = {
      {"signal the named pid", [&] { return ::kill(named, 0); }, none},
      {"queue a signal to it",
       [&] {
         siginfo_t info{};
         info.si_code = SI_QUEUE;
         info.si_pid = ::getpid();
         info.si_uid = ::getuid();
         return static_cast<int>(::syscall(SYS_rt_sigqueueinfo, named, 0, &info));
       },
       none},
      {"its own limits by that pid",
       [&] {
         rlimit old{};
         return ::prlimit(named, RLIMIT_CORE, nullptr, &old);
       },
       none},
      {"signal another pid", [&] { return ::kill(unnamed, 0); }, perm},
      {"signal the pid it really has", [] { return ::kill(::getpid(), 0); }, perm},
  };
  expect_outcomes(attempts, attempts_under_filter(attempts, {}, [&] { return program->load(named); }));
  EXPECT_TRUE(still_runs(named));
  EXPECT_TRUE(still_runs(unnamed));
  end_bystander(named);
  end_bystander(unnamed);
}
#endif

#if defined(__x86_64__)
// A call of another architecture's table goes past the x86-64 rules, so it
// ends the process rather than failing.
TEST(ReadOnlyFilter, KillsCallsOfOtherArchitectures) {
  struct Case {
    const char* what;
    void (*call)();
  };
  const Case cases[] = {
      {"an x32 call", [] { ::syscall(__X32_SYSCALL_BIT | SYS_getpid); }},
      {"a 32-bit call",
       [] {
         long result = 20;  // getpid in the 32-bit table
         asm volatile("int $0x80" : "+a"(result)::"memory");
       }},
  };
  // The status of a child that makes the call, with the filter or without.
  const auto ending = [](void (*call)(), bool filtered) {
    const pid_t child = ::fork();
    if (child == 0) {
      // A kernel without 32-bit calls faults on them: the child just ends,
      // without a sanitizer's report of a crash.
      ::signal(SIGSEGV, SIG_DFL);
      if (filtered && !install_read_only_filter().ok()) ::_exit(3);
      call();
      ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return status;
  };
  for (const auto& c : cases) {
    // A kernel built or booted without 32-bit calls faults on them anyway.
    if (!WIFEXITED(ending(c.call, false))) continue;
    const int status = ending(c.call, true);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << c.what << ": status " << status;
  }
}
#endif

}  // namespace
}  // namespace tarnel::platform
