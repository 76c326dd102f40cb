// The reader started as the launcher starts it: the filter compiled before
// fork, loaded in the child with the launcher's copy (which lets the one
// execve through), then the reader's own code, which installs its copy on
// top. Every call of the loader, the runtimes' start and the reader's own
// install must pass the launcher's copy for the reader to answer at all.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <string>

#include "extract/reader_client.h"
#include "extract/reader_protocol.h"
#include "platform/read_only_filter.h"

extern char** environ;

namespace tarnel::extract {
namespace {

TEST(ReaderUnderLaunchFilter, StartsInstallsItsOwnFilterAndReads) {
  auto program = platform::build_reader_filter({.allow_exec = true});
  ASSERT_TRUE(program.ok());
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  std::string reader = reader_executable().string();
  std::string serve = "--serve-fd=3";
  char* argv[] = {reader.data(), serve.data(), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    // Between fork and exec: nothing that allocates.
    if (::dup2(fds[1], 3) != 3 || ::fcntl(3, F_SETFD, 0) != 0) ::_exit(126);
    if (program->load(::getpid()) != 0) ::_exit(125);
    ::execve(argv[0], argv, environ);
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // warm_up reads a small PDF with Poppler, as every reader does first.
  for (const char* op : {"ping", "warm_up"}) {
    ReaderRequest request{op, nlohmann::json::object(), {}};
    ASSERT_TRUE(
        std::holds_alternative<std::monostate>(write_frame(fds[0], request_header(request), "", deadline)))
        << op;
    auto frame = read_frame(fds[0], deadline);
    ASSERT_TRUE(std::holds_alternative<Frame>(frame)) << op << ": the reader did not answer";
    const ReaderResponse response = response_from_frame(std::get<Frame>(std::move(frame)));
    EXPECT_TRUE(response.ok) << op << ": " << response.message;
    EXPECT_EQ(response.unfiltered_errno, 0) << op << ": the reader could not install its own filter";
  }
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace tarnel::extract
