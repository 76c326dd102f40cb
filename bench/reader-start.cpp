// How long a reader takes to start and give its first answer: a ping, then
// warm_up (the PDF library loaded), through a fresh pool each time, with
// the confinement as the pool starts it and with every layer switched off,
// beside a reader started as the pool started it before it was confined
// (posix_spawn, no init, no namespaces, the program's environment).
//
//   reader-start [--rounds N]
//
// Prints one JSON line: the median milliseconds of each way, to the first
// answer and to the warm reader.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extract/reader_client.h"
#include "extract/reader_protocol.h"
#include "timing.h"

extern char** environ;

using namespace tarnel;
using Clock = std::chrono::steady_clock;

namespace {

struct Times {
  double first = 0, warm = 0;
};

Times through_pool(const platform::ConfinementLayers& layers) {
  extract::ReaderPool pool({.argv = {}, .max_readers = 1, .layers = layers});
  const auto t0 = Clock::now();
  auto ping = pool.call({.op = "ping"});
  const auto t1 = Clock::now();
  const bool warm = pool.warm_up();
  const auto t2 = Clock::now();
  if (!std::holds_alternative<extract::ReaderResponse>(ping) || !warm)
    std::fprintf(stderr, "reader failed\n");
  return {bench::ms(t0, t1), bench::ms(t0, t2)};
}

// The start the pool made before its readers were confined.
Times spawned_plainly() {
  const auto t0 = Clock::now();
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  int child = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
  ::close(fds[1]);
  std::vector<std::string> args = {extract::reader_executable().string(), "--serve-fd=3",
                                   "--memory-limit=" + std::to_string(3ull << 30),
                                   "--resident-bound=" + std::to_string(1ull << 30)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "OMP_THREAD_LIMIT=", 17) != 0) env_store.emplace_back(*e);
  env_store.emplace_back("OMP_THREAD_LIMIT=1");
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child, 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(child);
  auto ask = [&](const char* op) {
    extract::ReaderRequest request{.op = op};
    request.params["cpu_seconds"] = 120;
    extract::write_frame(fds[0], extract::request_header(request), "", Clock::time_point::max());
    return std::holds_alternative<extract::Frame>(extract::read_frame(fds[0], Clock::time_point::max()));
  };
  const bool pinged = ask("ping");
  const auto t1 = Clock::now();
  const bool warmed = ask("warm_up");
  const auto t2 = Clock::now();
  if (!pinged || !warmed) std::fprintf(stderr, "reader failed\n");
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return {bench::ms(t0, t1), bench::ms(t0, t2)};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 20;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);
  std::vector<double> plain_first, plain_warm, off_first, off_warm, on_first, on_warm;
  for (int r = 0; r < rounds; ++r) {
    auto p = spawned_plainly();
    plain_first.push_back(p.first);
    plain_warm.push_back(p.warm);
    auto off = through_pool({.namespaces = false, .landlock = false, .seccomp = false});
    off_first.push_back(off.first);
    off_warm.push_back(off.warm);
    auto on = through_pool({});
    on_first.push_back(on.first);
    on_warm.push_back(on.warm);
  }
  nlohmann::ordered_json out;
  out["rounds"] = rounds;
  out["unconfined_spawn_ms"] = {{"first_answer", bench::median(plain_first)},
                                {"warm", bench::median(plain_warm)}};
  out["layers_off_ms"] = {{"first_answer", bench::median(off_first)}, {"warm", bench::median(off_warm)}};
  out["confined_ms"] = {{"first_answer", bench::median(on_first)}, {"warm", bench::median(on_warm)}};
  std::printf("%s\n", out.dump().c_str());
}
