// Crash capture, each case in a child process that installs the hook as the
// desktop program does: whatever way the child fails, one whole report is
// left in its data folder.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/report/report_crash.h"
#include "app/report/report_scrub.h"
#include "app/report/report_send.h"
#include "child_wait.h"
#include "common/error.h"
#include "engine/worker.h"
#include "platform/signal_record.h"
#include "platform/threads.h"
#include "sanitizers.h"
#include "scrub_rows.h"
#include "store/store.h"
#include "temp_dir.h"

// Outside any anonymous namespace, so its symbol is in the dynamic table
// the stack capture reads.
const int kRaisePanicLine = __LINE__ + 2;
[[gnu::noinline]] void tarnel_test_raise_panic(const std::string& message) {
  throw tarnel::Panic(message);
}

// A store into a page the process may not touch, as a stray pointer makes;
// a null store would be stopped by UBSan in the sanitizer build before it
// ever reached the signal.
[[gnu::noinline]] void tarnel_test_invalid_store() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) _exit(2);
  *static_cast<volatile int*>(page) = 1;
}

// Deep enough to use up any thread's stack; the work after the call keeps
// it from becoming a loop.
[[gnu::noinline]] int tarnel_test_recurse(int depth) {
  volatile char room[1024];
  room[0] = static_cast<char>(depth);
  if (depth == INT_MAX) return 0;  // never: it is here to say the recursion may end
  return tarnel_test_recurse(depth + 1) + room[0];
}

namespace tarnel::app {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

struct End {
  bool exited = false;
  int code = -1;
  int signal = 0;
};

// The log the children leave: two records of the program's (a value in its
// mark) and a line of something else, and how a report carries them.
const std::string kLog =
    "[2026-01-31][09:05:00][tarnel_lib][INFO] tarnel 0.1.7 started\n"
    "[2026-01-31][09:05:01][tarnel_lib::engine][WARN] processing \u27E6p:/home/u/taxes/2024.pdf\u27E7 "
    "failed: "
    "\u27E6e13:denied\u27E7\n"
    "opened /home/u/taxes/2024.pdf\n";
const std::vector<std::string> kLogInReport = {
    "[2026-01-31][09:05:00][tarnel_lib][INFO] tarnel 0.1.7 started",
    "[2026-01-31][09:05:01][tarnel_lib::engine][WARN] processing [path] failed: [error: os error 13]",
    "[value]",
};

class CrashTest : public ::testing::Test {
 protected:
  fs::path data() const { return dir_ / "data"; }
  fs::path logs() const { return dir_ / "logs"; }

  void SetUp() override {
    fs::create_directories(data());
    write_file(logs() / "tarnel.log", kLog);
  }

  // Runs `work` in a child with the hook installed over `previous`. A child
  // still running after 30 s (a crash handler that never lets go) is killed.
  End run_child(const std::function<void()>& work, PanicHook previous = nullptr) {
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_DUMPABLE, 0);  // no core file from the crashes on purpose
      set_panic_hook(previous);
      install_crash_hook(data(), logs());
      work();
      _exit(0);
    }
    const int status = test::wait_for_child(pid);
    End end;
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
  }

  // The report stored in the data folder, as the writer wrote it (reading
  // it back rebuilds it from the program's own words, which the tests'
  // panics and log lines are not).
  Report stored() const {
    auto read = read_report_text(test::read_file(data() / "crash-pending.json"));
    EXPECT_TRUE(read.ok());
    return read.ok() ? *read : Report{};
  }

  // The one report the child left, checked for what every crash report has
  // (and for the log the fixture's log file gives, unless told another),
  // once the next start has made a fatal signal's record into it.
  Report report(const std::vector<std::string>& log = kLogInReport) {
    settle_crash_record(data());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data()))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"crash-pending.json"}) << "temporaries left behind";
    struct stat st {};
    EXPECT_EQ(stat((data() / "crash-pending.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(read_pending_crash_report(data()).has_value());
    const std::optional<Report> report = stored();
    EXPECT_EQ(report->kind, "crash");
    EXPECT_EQ(report->version, "0.1.7");
    EXPECT_EQ(report->os, "linux x86_64");
    EXPECT_TRUE(report->location.has_value());
    EXPECT_TRUE(report->app.empty());
    EXPECT_FALSE(report->frames.empty());
    EXPECT_LE(report->frames.size(), 20u);
    for (const auto& frame : report->frames) EXPECT_FALSE(frame.starts_with("at ")) << frame;
    EXPECT_EQ(report->log, log);
    return *report;
  }

  TempDir dir_;
};

TEST_F(CrashTest, APanicCaughtLaterStillLeavesAReport) {
  const int line = kRaisePanicLine;
  End end = run_child([] {
    try {
      tarnel_test_raise_panic("index 7 out of range for /home/u/x/y.pdf: stop");
    } catch (const Panic&) {
    }
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);
  Report r = report();
  EXPECT_EQ(r.message, "index 7 out of range for [path] stop");
  // Scrubbed like every text taken from the program's state; the location
  // itself is relative to the source tree, so no builder's folder is in it.
  EXPECT_EQ(r.location, scrub_report_text("tests/app/report/crash_test.cpp:" + std::to_string(line)));
  EXPECT_EQ(Panic("x").file(), "tests/app/report/crash_test.cpp");
  // The frames name the functions on the stack, innermost first.
  bool named = false;
  for (const auto& frame : r.frames)
    named = named || frame.find(": tarnel_test_raise_panic(") != std::string::npos;
  EXPECT_TRUE(named) << ::testing::PrintToString(r.frames);
  EXPECT_TRUE(r.frames[0].starts_with("0: ")) << r.frames[0];
}

TEST_F(CrashTest, AnUncaughtExceptionIsRecordedByTheTerminateHandler) {
  End end = run_child([] {
    std::thread([] { throw std::runtime_error("boom in job 0123456789abcdef0123456789abcdef"); }).join();
  });
  EXPECT_EQ(end.signal, SIGABRT);
  Report r = report();
  // The exception's text is not the program's own: it is left out whole.
  EXPECT_EQ(r.message, "std::runtime_error: [error]");
  // The source place stays readable: it is the program's, not the user's.
  EXPECT_TRUE(r.location && r.location->starts_with("src/app/report/report_crash.cpp:"))
      << r.location.value_or("");
}

TEST_F(CrashTest, AnInvalidMemoryAccessIsRecordedAndStillEndsTheProcess) {
  End end = run_child([] {
    // Whatever the umask, the record and the report are the user's alone.
    umask(0);
    tarnel_test_invalid_store();
  });
  EXPECT_EQ(end.signal, SIGSEGV);
  struct stat st {};
  ASSERT_EQ(stat((data() / "crash-record").c_str(), &st), 0) << "the record the next start reads";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Report r = report();
  EXPECT_EQ(r.message, "fatal signal SIGSEGV (invalid memory access)");
  EXPECT_TRUE(r.location && r.location->starts_with("src/app/report/report_crash.cpp:"))
      << r.location.value_or("");
  // The frames are named at the next start, from the same program.
  bool named = false;
  for (const auto& frame : r.frames)
    named = named || frame.find(": tarnel_test_invalid_store()") != std::string::npos;
  EXPECT_TRUE(named) << ::testing::PrintToString(r.frames);
  EXPECT_FALSE(r.time.empty());
}

// glibc's free() finds the overrun with its arena's lock held and aborts
// there: a handler that allocated would wait for that lock for ever.
TEST_F(CrashTest, AHeapOverrunCaughtByFreeEndsTheProcessWithItsSignalAndAReport) {
#ifdef TARNEL_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer stops the overrun itself";
#endif
  End end = run_child([] {
    std::thread([] {
      // Larger than the per-thread caches take, so free() checks the next
      // chunk's size under the lock.
      auto* block = static_cast<char*>(malloc(4096));
      void* next = malloc(4096);
      const size_t usable = malloc_usable_size(block);
      volatile char* overrun = block;
      for (size_t i = 0; i < usable + 8; ++i) overrun[i] = 0;
      free(block);
      free(next);
    }).join();
  });
  EXPECT_EQ(end.signal, SIGABRT);
  EXPECT_EQ(report().message, "fatal signal SIGABRT (aborted)");
}

// The handler runs on the faulting thread; one whose own stack is used up
// needs another to run on.
TEST_F(CrashTest, AStackOverflowOnAThreadOfTheProgramIsRecorded) {
#ifdef TARNEL_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reports the overflow itself";
#endif
  End end = run_child([] { platform::start_program_thread([] { tarnel_test_recurse(0); }).join(); });
  EXPECT_EQ(end.signal, SIGSEGV);
  EXPECT_EQ(report().message, "fatal signal SIGSEGV (invalid memory access)");
}

// The worker hands each file to a thread of its own: a file whose handling
// uses up that thread's stack is recorded as any other crash.
TEST_F(CrashTest, AStackOverflowWhileTheWorkerHandlesAFileIsRecorded) {
#ifdef TARNEL_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reports the overflow itself";
#endif
  const fs::path file = dir_ / "docs" / "deep.pdf";
  write_file(file, "content");
  const fs::path db = dir_ / "db";
  fs::create_directories(db);
  End end = run_child([&] {
    auto store = store::open_store(db / "tarnel.db");
    if (!store.ok()) _exit(3);
    auto engine = std::make_shared<engine::Engine>(
        *store, nullptr,
        [](store::Store&, const store::Settings&, const engine::ProcessRequest&) -> Result<void> {
          tarnel_test_recurse(0);
          return {};
        });
    engine::FileJob job;
    job.path = file;
    job.from_scan = true;
    if (!engine->job_sender->send(std::move(job))) _exit(4);
    engine->job_sender->close();
    engine::run_worker_thread(engine->job_sender, engine);
  });
  EXPECT_EQ(end.signal, SIGSEGV);
  EXPECT_EQ(report().message, "fatal signal SIGSEGV (invalid memory access)");
}

// Two threads fault at once: the second waits for the first's record
// instead of ending the process under it.
TEST_F(CrashTest, TwoFatalSignalsAtOnceKeepOneWholeReport) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    fs::remove(data() / "crash-pending.json");
    End end = run_child([] {
      std::barrier start(2);
      std::thread other([&start] {
        start.arrive_and_wait();
        tarnel_test_invalid_store();
      });
      start.arrive_and_wait();
      tarnel_test_invalid_store();
      other.join();
    });
    EXPECT_EQ(end.signal, SIGSEGV);
    EXPECT_EQ(report().message, "fatal signal SIGSEGV (invalid memory access)");
  }
}

// Each panic's report is handed on to the previous hook, which here counts
// it in a pipe the parent reads; a signal's handler calls no code of
// others.
int g_reports_fd = -1;
void count_report(const PanicInfo&) {
  const char mark = 'r';
  (void)!write(g_reports_fd, &mark, 1);
}

// The web engine's JavaScript library installs SIGSEGV and SIGBUS handlers
// over ours when it starts, and hands the faults that are not its own on to
// ours from inside its handler: the process must still end with the signal,
// with its report, whether the signal came from outside or from a real
// invalid access.
TEST_F(CrashTest, AFatalSignalThroughTheWebEnginesHandlerEndsTheProcessAfterOneReport) {
  struct Case {
    const char* what;
    int signal;
    void (*fault)();
  };
  const Case cases[] = {
      {"SIGSEGV sent", SIGSEGV, [] { raise(SIGSEGV); }},
      {"SIGBUS sent", SIGBUS, [] { raise(SIGBUS); }},
      {"invalid access", SIGSEGV, tarnel_test_invalid_store},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(data() / "crash-pending.json");
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    g_reports_fd = reports[1];
    End end = run_child(
        [&c] {
          struct sigaction before {};
          sigaction(c.signal, nullptr, &before);
          JSCContext* context = jsc_context_new();
          JSCValue* sum = jsc_context_evaluate(context, "[1, 2, 3].reduce((a, b) => a + b)", -1);
          if (jsc_value_to_int32(sum) != 6) _exit(3);
          // The engine's handler is in force now, not ours.
          struct sigaction after {};
          sigaction(c.signal, nullptr, &after);
          if (after.sa_handler == before.sa_handler) _exit(4);
          c.fault();
        },
        count_report);
    close(reports[1]);
    std::string marks;
    char buffer[256];
    for (ssize_t n; (n = read(reports[0], buffer, sizeof buffer)) > 0;) marks.append(buffer, n);
    close(reports[0]);
    EXPECT_EQ(end.signal, c.signal) << "exit code " << end.code;
    EXPECT_EQ(marks, "");
    EXPECT_EQ(report().message, c.signal == SIGBUS ? "fatal signal SIGBUS (bus error)"
                                                   : "fatal signal SIGSEGV (invalid memory access)");
  }
}

// What an exception says comes from a library that may quote what it read
// (a JSON parser's "last read: '…'"), in a form no scrub rule knows: the
// report names its type and leaves its text out whole.
TEST_F(CrashTest, AnExceptionAtACatchAllBoundaryIsRecordedThereWithoutItsText) {
  struct Case {
    std::function<void()> raise;
    // The end of the message: the parser's type carries its version.
    std::string message;
  };
  const std::vector<Case> cases = {
      {[] { throw std::bad_alloc(); }, "std::bad_alloc: [error]"},
      {[] { throw std::runtime_error("last read: 'Passwort Sommer2024'"); }, "std::runtime_error: [error]"},
      {[] { (void)nlohmann::json::parse(R"({"note": "Mary Jones, Hauptstra\u00DFe 12" x})"); },
       "::detail::parse_error: [error]"},
      {[] { throw std::out_of_range("ends \u27E7 here; /home/u/taxes.pdf \u27E6p:"); },
       "std::out_of_range: [error]"},
      {[] { throw 7; }, "panic"},
  };
  for (const Case& c : cases) {
    const int line = __LINE__ + 5;
    End end = run_child([&c] {
      try {
        c.raise();
      } catch (...) {
        report_escaped_exception();
      }
    });
    EXPECT_EQ(end.code, 0);
    Report r = report();
    EXPECT_TRUE(r.message.ends_with(c.message)) << r.message;
    EXPECT_EQ(r.message.find_first_of("/'\u27E6"), std::string::npos) << r.message;
    EXPECT_EQ(r.location, scrub_report_text("tests/app/report/crash_test.cpp:" + std::to_string(line)));
  }
}

// The rows of the scrub tables as a real crash report carries them: the
// one-line rows as lines of the log, 40 a report, none of them a record of
// the program's, so none reaches the report; the others as the message,
// scrubbed.
TEST_F(CrashTest, ScrubsItsMessageAndLogAsTheScrubTablesSay) {
  std::vector<test_rows::ScrubRow> lines;
  std::vector<test_rows::ScrubRow> texts;
  for (const auto& row : test_rows::all_rows()) {
    (row.input.find('\n') == std::string::npos ? lines : texts).push_back(row);
  }
  for (size_t from = 0; from < lines.size(); from += 40) {
    const size_t to = std::min(lines.size(), from + 40);
    std::string log;
    std::vector<std::string> expected;
    for (size_t i = from; i < to; ++i) {
      log += lines[i].input + "\n";
      expected.push_back("[value]");
    }
    write_file(logs() / "tarnel.log", log);
    End end = run_child([] {
      try {
        throw Panic("p");
      } catch (const Panic&) {
      }
    });
    EXPECT_EQ(end.code, 0);
    report(expected);
  }
  write_file(logs() / "tarnel.log", kLog);
  for (const auto& row : texts) {
    End end = run_child([&row] {
      try {
        throw Panic(row.input);
      } catch (const Panic&) {
      }
    });
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(report().message, row.expected) << row.input;
  }
}

TEST_F(CrashTest, EightThreadsPanickingAtOnceLeaveOneWholeReport) {
  End end = run_child([] {
    std::barrier start(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&start, i] {
        start.arrive_and_wait();
        try {
          throw Panic("thread " + std::to_string(i));
        } catch (const Panic&) {
        }
      });
    }
    for (auto& t : threads) t.join();
  });
  EXPECT_EQ(end.code, 0);
  Report r = report();
  EXPECT_TRUE(r.message.starts_with("thread ")) << r.message;
}

TEST_F(CrashTest, APanicInsideTheHookRecordsNothingMoreAndDoesNotRecurse) {
  // The hook in place before ours panics each time it is called.
  End end = run_child(
      [] {
        try {
          throw Panic("outer");
        } catch (const Panic&) {
        }
      },
      [](const PanicInfo&) { throw Panic("inner"); });
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(report().message, "outer");
}

// A handler stuck after some lines (in the unwinder, say) until the
// deadline leaves a record that ends there: its report holds what it has.
// Its frames are named only by the build that wrote it; another build's
// functions lie at other offsets.
TEST_F(CrashTest, ARecordGivesWhatItHoldsNamedOnlyByItsOwnBuild) {
  const char* module = nullptr;
  uint64_t offset = 0;
  ASSERT_TRUE(platform::signal_frame_module(reinterpret_cast<const void*>(&tarnel_test_invalid_store), module,
                                            offset));
  // The program's own frames are named by its path, as the handler has it.
  const std::string path = *module ? std::string(module) : fs::read_symlink("/proc/self/exe").string();
  const std::string file = fs::path(path).filename().string();
  const std::string frame = fmt::format("frame {:x} {}\n", offset, path);
  const std::string head = "tarnel crash record 1\nversion 0.1.7\nbuild ";
  const std::string rest =
      "\nos linux x86_64\nlocation src/app/report/report_crash.cpp:9\nsignal 11\ntime 1 0\n";
  const struct {
    std::string build;
    std::string tail;  // after the frame: cut inside the next line, or the log
    std::string named;
  } cases[] = {
      {platform::program_build_id(), "frame 1f /usr/li", "0: tarnel_test_invalid_store()"},
      {platform::program_build_id(), "log 0\n" + kLog, "0: tarnel_test_invalid_store()"},
      {"00112233", "log 0\n" + kLog, fmt::format("0: {}+0x{:x}", file, offset)},
      {"", "log 0\n" + kLog, fmt::format("0: {}+0x{:x}", file, offset)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.build + " / " + c.tail);
    write_file(data() / "crash-record", head + c.build + rest + frame + c.tail);
    settle_crash_record(data());
    ASSERT_TRUE(read_pending_crash_report(data()).has_value());
    const std::optional<Report> r = stored();
    EXPECT_EQ(r->message, "fatal signal SIGSEGV (invalid memory access)");
    EXPECT_EQ(r->frames, std::vector<std::string>{c.named});
    EXPECT_EQ(r->log, c.tail.starts_with("log") ? kLogInReport : std::vector<std::string>{});
  }
}

// Anyone who can write the data folder can leave a record: one that does
// not read as a fatal signal's is removed at the start, and the pending
// report stays as it was.
TEST_F(CrashTest, ARecordThatDoesNotReadAsOneIsRemovedAndChangesNothing) {
  const std::string head = "tarnel crash record 1\nversion 0.1.7\nos linux x86_64\n";
  const std::string records[] = {
      "",
      "not a record\n",
      head + "time 1 0\nlog 0\n",                                      // no signal
      head + "signal 11\nlog 0\n",                                     // no time
      head + "signal 11\ntime 1 1000000000\nlog 0\n",                  // nanoseconds out of range
      head + "signal 11\ntime 1 0\nframe 10 /x/\xC3\x28.so\nlog 0\n",  // not UTF-8
  };
  for (const std::string& record : records) {
    SCOPED_TRACE(record);
    write_file(data() / "crash-pending.json", "earlier");
    write_file(data() / "crash-record", record);
    settle_crash_record(data());
    EXPECT_FALSE(fs::exists(data() / "crash-record"));
    EXPECT_EQ(test::read_file(data() / "crash-pending.json"), "earlier");
  }
}

}  // namespace
}  // namespace tarnel::app
