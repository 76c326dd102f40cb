// The fatal signal layer, each case in a child process (a handler and the
// prepared record are the process's for good): the deadline that ends a
// stuck handler with its signal, the record file that shows up as it is
// written, private and alone, and the alternate stack of a thread.
#include "platform/fatal_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child_wait.h"
#include "platform/signal_record.h"
#include "temp_dir.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

// How the child ended: its signal, or 128 + its exit code.
int run_child(const std::function<void()>& work) {
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_DUMPABLE, 0);
    work();
    _exit(0);
  }
  const int status = test::wait_for_child(pid);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 128 + WEXITSTATUS(status);
}

// A handler that never lets go, as one stuck on a lock or a hung disk.
void stuck_handler(int sig) {
  arm_fatal_deadline(sig, 1);
  for (;;) pause();
}

TEST(FatalSignal, TheDeadlineEndsAStuckHandlerWithItsSignal) {
  const int end = run_child([] {
    // The alarm is delivered to the handler's thread even where the
    // program blocked it.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    install_fatal_signal_handler(stuck_handler);
    raise(SIGBUS);
  });
  EXPECT_EQ(end, SIGBUS);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

// A handler may be stuck after any line (in the unwinder, on a lock the
// fault left held) until the deadline ends the process: what it wrote before
// is in the record, under its name, for the next start.
TEST(SignalRecord, ShowsUpAsItIsWrittenPrivateAndAlone) {
  for (const bool ends : {false, true}) {
    SCOPED_TRACE(ends ? "ended" : "cut off by a signal");
    test::TempDir dir;
    test::write_file(dir / "record", "an older record");
    const int end = run_child([&dir, ends] {
      umask(0);
      if (!prepare_signal_record(dir.path(), "record")) _exit(2);
      if (!begin_signal_record()) _exit(3);
      signal_record_write("signal ");
      signal_record_number(11);
      signal_record_write(" at ");
      signal_record_hex(0x1f2e);
      signal_record_write("\n");
      if (ends && !end_signal_record()) _exit(6);
      if (!ends) raise(SIGKILL);
    });
    EXPECT_EQ(end, ends ? 128 : SIGKILL);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"record"});
    EXPECT_EQ(test::read_file(dir / "record"), "signal 11 at 1f2e\n");
    struct stat st {};
    ASSERT_EQ(stat((dir / "record").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST(SignalRecord, CarriesTheLastBytesOfAFileAndSaysWhetherItWasCut) {
  test::TempDir dir;
  test::write_file(dir / "log", "first\nsecond\n");
  for (const uint64_t keep : {uint64_t{100}, uint64_t{7}}) {
    fs::remove(dir / "record");
    const int end = run_child([&dir, keep] {
      if (!prepare_signal_record(dir.path(), "record") || !begin_signal_record()) _exit(2);
      const std::string log = (dir / "log").string();
      signal_record_file_tail(log.c_str(), keep);
      const std::string missing = (dir / "missing").string();
      signal_record_file_tail(missing.c_str(), keep);
      if (!end_signal_record()) _exit(3);
    });
    EXPECT_EQ(end, 128);
    EXPECT_EQ(test::read_file(dir / "record"), keep == 100 ? "0\nfirst\nsecond\n0\n" : "1\nsecond\n0\n");
  }
}

}  // namespace
}  // namespace tarnel::platform
