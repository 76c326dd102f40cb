// The read-only filter, installed in a child process: every way to change a
// file, make a socket or start a program fails there with an error (the
// child lives on to report it), while reading still works.
#include "platform/read_only_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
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

// Runs each attempt in one child under the filter and returns, per attempt,
// 0 when it succeeded or the errno it failed with. The child ending by a
// signal (a kill instead of an error) fails the test.
std::vector<int> attempts_under_filter(const std::vector<Attempt>& attempts) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    int installed = install_read_only_filter().ok() ? 0 : -1;
    if (::write(pipe_fds[1], &installed, sizeof installed) != sizeof installed) ::_exit(3);
    for (const auto& a : attempts) {
      errno = 0;
      const int rc = a.call();
      const int outcome = rc >= 0 ? 0 : errno;
      if (::write(pipe_fds[1], &outcome, sizeof outcome) != sizeof outcome) ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::vector<int> outcomes;
  int installed = -1;
  EXPECT_EQ(::read(pipe_fds[0], &installed, sizeof installed), ssize_t(sizeof installed));
  EXPECT_EQ(installed, 0) << "the filter did not install";
  int value = 0;
  while (::read(pipe_fds[0], &value, sizeof value) == sizeof value) outcomes.push_back(value);
  ::close(pipe_fds[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended by signal or failed";
  return outcomes;
}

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
  const pid_t other = ::fork();
  if (other == 0) {
    // Ends with the test, however the test ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(other, 0);
  const int shared_memory = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  ASSERT_GE(shared_memory, 0);

  constexpr int perm = EPERM, access = EACCES, none = 0;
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
       // posix_spawn reports the child's failed exec as its result.
       const int rc = ::posix_spawn(&pid, "/bin/true", nullptr, nullptr, args, environ);
       if (rc == 0) return 0;
       errno = rc;
       return -1;
     },
     perm},
    {"a handle on another process",
     [] { return static_cast<int>(::syscall(SYS_pidfd_open, ::getppid(), 0)); }, perm},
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
  ASSERT_EQ(outcomes.size(), attempts.size());
  for (size_t i = 0; i < attempts.size(); ++i)
    EXPECT_EQ(outcomes[i], attempts[i].refused_with)
        << attempts[i].what << ": " << std::strerror(outcomes[i]);
  // Nothing of the parent's changed.
  EXPECT_EQ(test::read_file(existing), "the user's words");
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
  struct stat st {};
  ASSERT_EQ(::stat(existing.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0777, 0777u);
  // The other program still runs.
  int status = 0;
  EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0);
  ::kill(other, SIGKILL);
  ::waitpid(other, &status, 0);
  ::shmctl(shared_memory, IPC_RMID, nullptr);
  ::close(unconnected);
  ::close(listener);
}

}  // namespace
}  // namespace tarnel::platform
