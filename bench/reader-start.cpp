// How long a reader takes from its start to its first answers, as the pool
// starts it today (the reader installs its filter itself) and as a launcher
// starts it under the filter's launcher copy (compiled before fork, loaded
// between fork and exec). Each round starts a fresh reader and times its
// "ping" answer (the process start, the libraries loading, the filter) and
// then its "warm_up" answer (a small PDF read with Poppler).
//
//   reader-start [--reader PATH] [--rounds N]
//
// PATH is the reader program (the one beside this build unless given), so
// an older build's reader can be timed against this one. Prints one JSON
// line: the median milliseconds of each step for each way of starting, and
// the median time to compile the filter.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extract/reader_client.h"
#include "extract/reader_protocol.h"
#include "platform/read_only_filter.h"
#include "timing.h"

extern char** environ;

using Clock = std::chrono::steady_clock;
using namespace tarnel;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "reader-start: %s\n", message.c_str());
  std::exit(2);
}

// Sends `op` and waits for its answer.
void answer(int fd, const char* op) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  extract::ReaderRequest request{op, "", nlohmann::json::object(), {}};
  if (!std::holds_alternative<std::monostate>(
          extract::write_frame(fd, extract::request_header(request), "", deadline)))
    fail(std::string("could not send ") + op);
  auto frame = extract::read_frame(fd, deadline);
  if (!std::holds_alternative<extract::Frame>(frame)) fail(std::string("no answer to ") + op);
  if (!extract::response_from_frame(std::get<extract::Frame>(std::move(frame))).ok)
    fail(std::string("the reader refused ") + op);
}

struct Times {
  std::vector<double> ping, warm_up;
};

// One reader started by fork and exec, with the launcher's filter loaded
// between them when `program` is given.
void time_one(const std::string& reader, platform::SeccompProgram* program, Times& times) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fail("no socket pair");
  std::string path = reader, serve = "--serve-fd=3";
  char* argv[] = {path.data(), serve.data(), nullptr};
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::dup2(fds[1], 3) != 3 || ::fcntl(3, F_SETFD, 0) != 0) ::_exit(126);
    if (program && program->load(::getpid()) != 0) ::_exit(125);
    ::execve(argv[0], argv, environ);
    ::_exit(127);
  }
  if (child < 0) fail("fork failed");
  ::close(fds[1]);
  answer(fds[0], "ping");
  const auto pinged = Clock::now();
  answer(fds[0], "warm_up");
  const auto warmed = Clock::now();
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  times.ping.push_back(bench::ms(start, pinged));
  times.warm_up.push_back(bench::ms(pinged, warmed));
}

}  // namespace

int main(int argc, char** argv) {
  std::string reader = extract::reader_executable().string();
  int rounds = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--reader" && i + 1 < argc)
      reader = argv[++i];
    else if (arg == "--rounds" && i + 1 < argc)
      rounds = std::stoi(argv[++i]);
    else
      fail("usage: reader-start [--reader PATH] [--rounds N]");
  }
  Times plain, launched;
  std::vector<double> compile;
  for (int i = 0; i < rounds; ++i) {
    time_one(reader, nullptr, plain);
    const auto before = Clock::now();
    auto program = platform::build_reader_filter({.allow_exec = true});
    compile.push_back(bench::ms(before, Clock::now()));
    if (!program.ok()) fail("the filter did not compile");
    time_one(reader, &*program, launched);
  }
  const auto medians = [](const Times& t) {
    return nlohmann::ordered_json{{"ping_ms", bench::median(t.ping)},
                                  {"warm_up_ms", bench::median(t.warm_up)}};
  };
  std::printf("%s\n", nlohmann::ordered_json{{"reader", reader},
                                             {"rounds", rounds},
                                             {"as_started_today", medians(plain)},
                                             {"under_launcher_filter", medians(launched)},
                                             {"filter_compile_ms", bench::median(compile)}}
                          .dump()
                          .c_str());
  return 0;
}
