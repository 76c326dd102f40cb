// The single-instance guard with real processes: the hand-over line, the
// peer check, a killed instance's socket, the release a restart relies on,
// and the folder checks.
#include "platform/instance_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "temp_dir.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

InstanceGuard take(const fs::path& dir) {
  auto got = acquire_instance_guard(dir, "", 2s);
  if (!got.ok()) throw std::runtime_error(got.error().display());
  if (!std::holds_alternative<InstanceGuard>(*got)) throw std::runtime_error("handed over");
  return std::get<InstanceGuard>(std::move(*got));
}

bool hands_over(const fs::path& dir, std::string_view token) {
  auto got = acquire_instance_guard(dir, token, 2s);
  return got.ok() && std::holds_alternative<HandedOver>(*got);
}

TEST(InstanceGuard, SecondStartHandsOverItsToken) {
  test::TempDir tmp;
  const fs::path dir = tmp / "app.tarnel.desktop";
  InstanceGuard guard = take(dir);
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(hands_over(dir, "startup-token_123"));
  auto request = take_instance_request(guard.listener());
  ASSERT_TRUE(request.ok()) << request.error().display();
  EXPECT_EQ(request->command, "show");
  EXPECT_EQ(request->token, "startup-token_123");
  // A token with a control character is not passed on.
  EXPECT_TRUE(hands_over(dir, "bad\ntoken"));
  request = take_instance_request(guard.listener());
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(request->token, "");
}

TEST(InstanceGuard, RefusesAPeerOfAnotherUser) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a client as nobody";
  test::TempDir tmp;
  const fs::path dir = tmp / "app.tarnel.desktop";
  InstanceGuard guard = take(dir);
  // Opened up only so the other user can reach the socket at all; the peer
  // check is what must refuse it.
  ::chmod(tmp.path().c_str(), 0755);
  ::chmod(dir.c_str(), 0755);
  ::chmod((dir / "instance.sock").c_str(), 0777);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir / "instance.sock").c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ::_exit(4);
    ::_exit(::write(fd, "show\n", 5) == 5 ? 0 : 5);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  auto request = take_instance_request(guard.listener());
  ASSERT_FALSE(request.ok());
  EXPECT_NE(request.error().display().find("refused a request from user 65534"), std::string::npos);
}

TEST(InstanceGuard, TakesOverFromAKilledInstance) {
  test::TempDir tmp;
  const fs::path dir = tmp / "app.tarnel.desktop";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto got = acquire_instance_guard(dir, "", 2s);
    char ok = got.ok() && std::holds_alternative<InstanceGuard>(*got) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(fs::exists(dir / "instance.sock"));  // left behind
  InstanceGuard guard = take(dir);
  EXPECT_TRUE(hands_over(dir, ""));
  EXPECT_TRUE(take_instance_request(guard.listener()).ok());
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(InstanceGuard, ReleaseHandsTheGuardOn) {
  test::TempDir tmp;
  const fs::path dir = tmp / "app.tarnel.desktop";
  InstanceGuard first = take(dir);
  first.release();
  EXPECT_FALSE(first.held());
  InstanceGuard next = take(dir);
  EXPECT_TRUE(next.held());
}

TEST(InstanceGuard, RefusesAFolderThatIsNotPrivate) {
  test::TempDir tmp;
  fs::create_directory(tmp / "open");
  ::chmod((tmp / "open").c_str(), 0755);
  EXPECT_FALSE(acquire_instance_guard(tmp / "open", "", 100ms).ok());
  fs::create_directory(tmp / "real");
  ::chmod((tmp / "real").c_str(), 0700);
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  auto got = acquire_instance_guard(tmp / "link", "", 100ms);
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().display().find("not a folder"), std::string::npos);
}

TEST(InstanceGuard, GuardFolderUnderTheRuntimeFolder) {
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(instance_guard_dir()->string(), "/run/user/1000/app.tarnel.desktop");
  setenv("XDG_RUNTIME_DIR", "relative", 1);
  EXPECT_FALSE(instance_guard_dir().ok());
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(instance_guard_dir().ok());
}

}  // namespace
}  // namespace tarnel::platform
