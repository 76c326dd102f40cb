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

#include <poll.h>

#include <cstring>
#include <future>

#include "platform/fatal_signal.h"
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

// The running side's whole read of one connection, as the event loop does
// it: wait until readable, read what arrived, until the line is complete.
Result<InstanceRequest> take_instance_request(int listener) {
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, 2000) != 1) return AppError::invalid("no connection");
  auto connection = accept_instance_connection(listener);
  if (!connection.ok()) return connection.error();
  while (true) {
    if (auto done = connection->read_more()) return std::move(*done);
    pollfd c{connection->fd(), POLLIN, 0};
    if (::poll(&c, 1, 2000) != 1) return AppError::invalid("no line");
  }
}

// A client that connects and sends `bytes` itself, without the hand-over's
// filtering.
int connect_raw(const fs::path& dir) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir / "instance.sock").c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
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

// A peer that connects and sends nothing, or half a line, must not hold the
// running program: reading takes what has arrived and returns at once.
TEST(InstanceGuard, AnIdleOrSlowPeerIsReadWithoutWaiting) {
  test::TempDir tmp;
  const fs::path dir = tmp / "app.tarnel.desktop";
  InstanceGuard guard = take(dir);
  const int idle = connect_raw(dir);
  ASSERT_GE(idle, 0);
  auto idle_connection = accept_instance_connection(guard.listener());
  ASSERT_TRUE(idle_connection.ok());
  EXPECT_FALSE(idle_connection->read_more().has_value());

  const int slow = connect_raw(dir);
  ASSERT_GE(slow, 0);
  auto slow_connection = accept_instance_connection(guard.listener());
  ASSERT_TRUE(slow_connection.ok());
  ASSERT_EQ(::write(slow, "sh", 2), 2);
  EXPECT_FALSE(slow_connection->read_more().has_value());
  ASSERT_EQ(::write(slow, "ow tok\n", 7), 7);
  auto done = slow_connection->read_more();
  ASSERT_TRUE(done.has_value());
  ASSERT_TRUE(done->ok()) << done->error().display();
  EXPECT_EQ((*done)->token, "tok");

  // The idle one is still quiet; once it hangs up without a line it is an
  // error, not a request.
  EXPECT_FALSE(idle_connection->read_more().has_value());
  ::close(idle);
  done = idle_connection->read_more();
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(done->ok());
  ::close(slow);
}

// Only the known forms in printable ASCII are taken; the toolkit expects
// UTF-8 and a token is never anything else.
TEST(InstanceGuard, RefusesLinesThatAreNotTheKnownForms) {
  test::TempDir tmp;
  const fs::path dir = tmp / "app.tarnel.desktop";
  InstanceGuard guard = take(dir);
  for (std::string line :
       {std::string("show tok\x80en\n"), std::string("show \xc3\xa9\n"), std::string("open x\n"),
        std::string("show a b\n"), std::string("show\ttok\n"), std::string(5000, 'a') + "\n"}) {
    const int fd = connect_raw(dir);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    auto request = take_instance_request(guard.listener());
    EXPECT_FALSE(request.ok()) << line.substr(0, 20);
    ::close(fd);
  }
  // The second start itself never sends such a token: it sends none, and the
  // window is still asked for. The longest token that fits is sent whole.
  const std::string longest(4091, 't');
  for (const auto& [token, sent] :
       std::vector<std::pair<std::string, std::string>>{{"tok\x80en", ""},
                                                        {std::string(4092, 't'), ""},
                                                        {std::string(10000, 't'), ""},
                                                        {longest, longest}}) {
    EXPECT_TRUE(hands_over(dir, token));
    auto request = take_instance_request(guard.listener());
    ASSERT_TRUE(request.ok()) << token.size() << ": " << request.error().display();
    EXPECT_EQ(request->command, "show");
    EXPECT_EQ(request->token, sent) << token.size();
  }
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
  auto request = accept_instance_connection(guard.listener());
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

// A program ending by a fatal signal still holds the guard for the seconds
// its handler takes; a start then is refused by it and waits, instead of
// handing itself over to a program about to end, and runs once it has.
TEST(InstanceGuard, AStartWaitsForAProgramEndingByItsSignalAndThenRuns) {
  test::TempDir tmp;
  const fs::path dir = tmp / "app.tarnel.desktop";
  int ready[2], end[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(end), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(end[1]);
    auto got = acquire_instance_guard(dir, "", 2s);
    char ok = got.ok() && std::holds_alternative<InstanceGuard>(*got) ? 'y' : 'n';
    // What the handler does first.
    stop_listening_at_fatal_signal();
    (void)!::write(ready[1], &ok, 1);
    char go = 0;
    (void)!::read(end[0], &go, 1);
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  // While it ends, nothing is handed over.
  auto meanwhile = acquire_instance_guard(dir, "", 300ms);
  EXPECT_FALSE(meanwhile.ok() && std::holds_alternative<HandedOver>(*meanwhile)) << "handed over to it";
  EXPECT_FALSE(meanwhile.ok());
  // A start that is waiting when it ends takes the guard.
  auto waiting = std::async(std::launch::async, [&dir] { return acquire_instance_guard(dir, "", 20s); });
  ::close(end[1]);
  ::waitpid(child, nullptr, 0);
  auto after = waiting.get();
  ASSERT_TRUE(after.ok()) << after.error().display();
  EXPECT_TRUE(std::holds_alternative<InstanceGuard>(*after));
  for (int fd : {ready[0], ready[1], end[0]}) ::close(fd);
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
