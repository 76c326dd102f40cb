// The reader pool: real readers answer and stay warm; a reader that dies,
// hangs or talks nonsense is replaced and its file gets the damaged message,
// while the caller carries on.
#include "extract/reader_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <spdlog/sinks/base_sink.h>

#include "common/log.h"
#include "documents.h"
#include "extract/extract.h"
#include "extract/photo_metadata.h"
#include "sanitizers.h"
#include "temp_dir.h"
#include "zip_writer.h"

namespace tarnel::extract {
namespace {

// The extraction log's records while it lives, as "[level] text". Its sink
// leaves the logger with it, also when an assertion ends a test early.
class ExtractLogLines {
 public:
  ExtractLogLines() : sink_(std::make_shared<Kept>()) {
    sink_->set_pattern("[%l] %v");
    log::get("tarnel_lib::extract")->sinks().push_back(sink_);
  }
  ~ExtractLogLines() { stop(); }
  // What it kept so far; records may still be coming from other threads.
  std::string text() { return sink_->text(); }
  // Takes the sink off the logger and returns what it kept.
  std::string stop() {
    auto& sinks = log::get("tarnel_lib::extract")->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    return sink_->text();
  }

 private:
  class Kept final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::string text() {
      std::lock_guard lock(mutex_);
      return kept_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t line;
      formatter_->format(msg, line);
      kept_.append(line.data(), line.size());
    }
    void flush_() override {}

   private:
    std::string kept_;
  };
  std::shared_ptr<Kept> sink_;
};

// Stand-in readers that are shell scripts need a shell, its tools and the
// test's folders, which a confined reader does not have: they run with the
// confinement's layers off (the pool still starts them in a session of
// their own and ends what they start).
constexpr platform::ConfinementLayers kUnconfined{.namespaces = false, .landlock = false, .seccomp = false};

std::filesystem::path script(const test::TempDir& dir, const std::string& name, const std::string& body) {
  auto path = dir / name;
  test::write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0700);
  return path;
}

// Every request is served by a child of the warm parent that ends with its
// answer: none is left alive between requests, and none is kept idle for
// the pool's thread to watch.
TEST(ReaderPool, RealReaderAnswersEachRequestWithAChildOfItsOwn) {
  ReaderPool pool({});
  EXPECT_TRUE(pool.warm_up());
  auto ping = pool.call({.op = "ping"});
  ASSERT_TRUE(std::holds_alternative<ReaderResponse>(ping));
  EXPECT_TRUE(std::get<ReaderResponse>(ping).ok);
  EXPECT_EQ(pool.live_readers(), 0u);
  auto unknown = pool.call({.op = "no_such_op"});
  ASSERT_TRUE(std::holds_alternative<ReaderResponse>(unknown));
  EXPECT_EQ(std::get<ReaderResponse>(unknown).message, "unknown reader operation: no_such_op");
  EXPECT_EQ(pool.live_readers(), 0u);
  EXPECT_TRUE(std::get<ReaderResponse>(pool.call({.op = "ping"})).ok);
}

TEST(ReaderPool, BrokenReadersBecomeTheDamagedMessage) {
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>fine</w:t></w:r></w:p>"}});
  struct Case {
    std::string body;
    ReaderBreakdown::Kind kind;
  };
  const Case cases[] = {
      {"exit 1", ReaderBreakdown::Kind::Crashed},
      {"kill -SEGV $$", ReaderBreakdown::Kind::Crashed},
      {"echo 'garbage that is no frame' >&3; exit 0", ReaderBreakdown::Kind::Crashed},
      {"exec sleep 30", ReaderBreakdown::Kind::TimedOut},
  };
  int i = 0;
  for (const auto& c : cases) {
    auto exe = script(dir, "reader" + std::to_string(i++), c.body);
    // A reader that ends at once must not be taken for one that ran out of
    // time when a busy machine is slow to start it: only the case that
    // waits for its time-out gets a short one.
    const auto timeout = c.kind == ReaderBreakdown::Kind::TimedOut ? std::chrono::milliseconds(200)
                                                                   : std::chrono::milliseconds(30'000);
    ReaderPool pool(
        {.argv = {exe.string()}, .max_readers = 1, .timeout = timeout, .layers = kUnconfined, .fork = false});
    auto r = pool.call({.op = "ping"});
    ASSERT_TRUE(std::holds_alternative<ReaderBreakdown>(r)) << c.body;
    EXPECT_EQ(std::get<ReaderBreakdown>(r).kind, c.kind) << c.body;
    for (FileKind kind : {FileKind::Pdf, FileKind::Word, FileKind::Spreadsheet, FileKind::Image}) {
      auto o = extract_text(dir / "a.docx", kind, 100, pool);
      ASSERT_TRUE(std::holds_alternative<ExtractFailure>(o));
      // A file that took too long is told so, not called damaged.
      EXPECT_EQ(std::get<ExtractFailure>(o).message,
                c.kind == ReaderBreakdown::Kind::TimedOut ? timed_out_message(kind) : damaged_message(kind))
          << c.body;
    }
  }
  // The caller carries on: the real readers still serve the same file.
  auto ok = extract_text(dir / "a.docx", FileKind::Word, 100);
  ASSERT_TRUE(std::holds_alternative<ExtractedText>(ok));
  EXPECT_EQ(std::get<ExtractedText>(ok).text, "fine\n\n");
}

TEST(ReaderPool, RealReaderPastItsTimeIsReplaced) {
  // A page of text takes the real reader well over a second to recognise;
  // with a tenth of a second it is stopped, and its file took too long.
  test::TempDir dir;
  auto pdf = test::make_text_pdf(dir.path(), "page.pdf", "Invoice 4711\nTotal 99.50\nThank you");
  auto png = dir / "page.png";
  test::run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pnggray -r200 -sOutputFile=" + png.string() + " " +
            pdf.string());
  ReaderPool::Options options;
  options.timeout = std::chrono::milliseconds(100);
  ReaderPool pool(options);
  auto o = extract_text(png, FileKind::Image, std::filesystem::file_size(png), pool);
  ASSERT_TRUE(std::holds_alternative<ExtractFailure>(o));
  EXPECT_EQ(std::get<ExtractFailure>(o).message, "OCR failed: the image took too long to read");
  // A fresh reader answers; it gets time enough to start on a busy machine.
  auto ping = pool.call({.op = "ping"}, std::chrono::seconds(30));
  ASSERT_TRUE(std::holds_alternative<ReaderResponse>(ping));
  EXPECT_TRUE(std::get<ReaderResponse>(ping).ok);
}

TEST(ReaderPool, MissingReaderIsReportedNotFaked) {
  ReaderPool pool({.argv = {"/nonexistent/tarnel-reader"}});
  auto r = pool.call({.op = "ping"});
  ASSERT_TRUE(std::holds_alternative<ReaderBreakdown>(r));
  EXPECT_EQ(std::get<ReaderBreakdown>(r).kind, ReaderBreakdown::Kind::Unavailable);
  EXPECT_EQ(pool.live_readers(), 0u);
  test::TempDir dir;
  test::write_file(dir / "x.pdf", "%PDF-1.4\n");
  auto o = extract_text(dir / "x.pdf", FileKind::Pdf, 10, pool);
  // The installation's fault, in the system's words; the program's own
  // path is not the user's business.
  EXPECT_EQ(std::get<ExtractFailure>(o).message,
            "The file reader could not be started: No such file or directory (os error 2)");
}

// The pids of the children of `parent` (this process) that are still
// running (not zombies).
std::vector<int> running_children(int parent = ::getpid()) {
  std::vector<int> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends while its stat is read makes the read fail (ESRCH),
    // which the stream library reports by throwing: such a process is gone.
    std::string stat;
    try {
      std::ifstream in(entry.path() / "stat");
      stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(paren + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z') pids.push_back(std::stoi(name));
  }
  return pids;
}

// The running children of this process that are not among `others`.
std::vector<int> running_children_but(const std::vector<int>& others) {
  std::vector<int> pids;
  for (int pid : running_children())
    if (std::find(others.begin(), others.end(), pid) == others.end()) pids.push_back(pid);
  return pids;
}

TEST(ReaderPool, AReaderThatDiedWhileIdleIsReplacedBeforeTheNextFile) {
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>fine</w:t></w:r></w:p>"}});
  // Readers of other pools (the default one) may be running too.
  const auto others = running_children();
  auto ours = [&] { return running_children_but(others); };
  ReaderPool pool({.argv = {}, .max_readers = 1, .ready_ahead = 0, .fork = false});
  for (int round = 0; round < 3; ++round) {
    auto warm = pool.call({.op = "ping"});
    ASSERT_TRUE(std::holds_alternative<ReaderResponse>(warm));
    auto children = ours();
    ASSERT_EQ(children.size(), 1u);
    ::kill(children[0], SIGKILL);
    while (!ours().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The file never reached the dead reader: it is read, not "damaged".
    auto o = extract_text(dir / "a.docx", FileKind::Word, 100, pool);
    ASSERT_TRUE(std::holds_alternative<ExtractedText>(o)) << std::get<ExtractFailure>(o).message;
    EXPECT_EQ(std::get<ExtractedText>(o).text, "fine\n\n");
    // Its reader ended with its document, and the pool's thread waits for
    // the kernel to tear it down.
    EXPECT_EQ(pool.live_readers(), 0u);
    ASSERT_TRUE(pool.wait_readers_gone(std::chrono::seconds(30)));
  }
}

// A reader that stopped answering while it waited (stopped here, with what
// it started) is no verdict on the file handed to it next: once its time is
// up the file goes to a fresh reader, with time of its own, and is read. A
// fresh reader that does not answer is the file's breakdown (above).
TEST(ReaderPool, AReaderThatStoppedAnsweringWhileIdleHandsTheFileToAFreshOne) {
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>fine</w:t></w:r></w:p>"}});
  const auto others = running_children();
  auto ours = [&] { return running_children_but(others); };
  ReaderPool pool({.argv = {},
                   .max_readers = 1,
                   .timeout = std::chrono::seconds(5),
                   .layers = kUnconfined,
                   .ready_ahead = 0,
                   .fork = false});
  auto served = pool.call({.op = "ping"});
  ASSERT_TRUE(std::holds_alternative<ReaderResponse>(served));
  const auto children = ours();
  ASSERT_EQ(children.size(), 1u);
  ASSERT_EQ(::kill(-children[0], SIGSTOP), 0);
  auto o = extract_text(dir / "a.docx", FileKind::Word, 100, pool);
  ASSERT_TRUE(std::holds_alternative<ExtractedText>(o)) << std::get<ExtractFailure>(o).message;
  EXPECT_EQ(std::get<ExtractedText>(o).text, "fine\n\n");
  EXPECT_EQ(pool.live_readers(), 0u);
  ASSERT_TRUE(pool.wait_readers_gone(std::chrono::seconds(30)));
  const auto now = ours();
  EXPECT_EQ(std::find(now.begin(), now.end(), children[0]), now.end()) << "the stopped reader was not ended";
}

// How many entries of `folder` have names that begin with `prefix`. A
// reader writes no file (RLIMIT_FSIZE 0), so the stand-in scripts mark
// each start with a folder of their own.
int entries_named(const std::filesystem::path& folder, const std::string& prefix) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
  return count;
}

// A reader that ends without a byte of answer may have died just as the
// request went out, and one refused memory at its limit may have been
// short only for what earlier files left in it: the file goes to a fresh
// reader once, and is read.
TEST(ReaderPool, AReaderThatEndsWithoutAnswerHandsTheFileToAFreshOne) {
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>fine</w:t></w:r></w:p>"}});
  const std::string real = reader_executable().string();
  struct Case {
    const char* what;
    std::string first_start;  // what the first reader started does instead of serving
  };
  const Case cases[] = {
      // Takes the start of the request, then dies: deterministic.
      {"reads part of the request", "head -c 4 <&3 >/dev/null; exit 0"},
      // Dies with the request unread in its socket.
      {"leaves the request unread", "sleep 0.3; exit 0"},
      {"is killed", "sleep 0.3; kill -KILL $$"},
      // Short of memory only for what earlier files left in it, maybe.
      {"is refused memory at its limit",
       std::string("exec '") + TARNEL_STAND_IN_READER + "' --refuse-memory"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sub = dir / ("case" + std::to_string(i++));
    std::filesystem::create_directory(sub);
    auto exe = script(dir, "reader" + std::to_string(i),
                      "D='" + sub.string() +
                          "'\nmkdir \"$D/start.$$\"\n"
                          "if mkdir \"$D/first\" 2>/dev/null; then " +
                          c.first_start + "; fi\nexec '" + real + "' \"$@\"");
    ReaderPool pool(
        {.argv = {exe.string()}, .max_readers = 1, .layers = kUnconfined, .ready_ahead = 0, .fork = false});
    auto o = extract_text(dir / "a.docx", FileKind::Word, 100, pool);
    ASSERT_TRUE(std::holds_alternative<ExtractedText>(o)) << std::get<ExtractFailure>(o).message;
    EXPECT_EQ(std::get<ExtractedText>(o).text, "fine\n\n");
    EXPECT_EQ(entries_named(sub, "start."), 2);
    EXPECT_EQ(pool.live_readers(), 0u);
  }
}

// Only one more try: a reader that always dies without answering makes the
// file "damaged" after the second, and the pool does not loop.
TEST(ReaderPool, ASecondEndWithoutAnswerIsTheFilesBreakdown) {
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>fine</w:t></w:r></w:p>"}});
  auto exe = script(dir, "reader", "head -c 4 <&3 >/dev/null; mkdir '" + (dir / "seen.").string() + "'$$");
  ReaderPool pool(
      {.argv = {exe.string()}, .max_readers = 1, .layers = kUnconfined, .ready_ahead = 0, .fork = false});
  auto o = extract_text(dir / "a.docx", FileKind::Word, 100, pool);
  ASSERT_TRUE(std::holds_alternative<ExtractFailure>(o));
  EXPECT_EQ(std::get<ExtractFailure>(o).message, damaged_message(FileKind::Word));
  EXPECT_EQ(entries_named(dir.path(), "seen."), 2);
  EXPECT_EQ(pool.live_readers(), 0u);
}

TEST(ReaderPool, PathsThatAreNotUtf8ArriveIntact) {
  test::TempDir dir;
  test::write_zip(dir / "caf\xE9.docx", {{"word/document.xml", "<w:p><w:r><w:t>latin</w:t></w:r></w:p>"}});
  auto o = extract_text(dir / "caf\xE9.docx", FileKind::Word, 100);
  ASSERT_TRUE(std::holds_alternative<ExtractedText>(o)) << std::get<ExtractFailure>(o).message;
  EXPECT_EQ(std::get<ExtractedText>(o).text, "latin\n\n");
}

TEST(ReaderPool, ConcurrentCallersShareThePool) {
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>same</w:t></w:r></w:p>"}});
  ReaderPool::Options options;
  options.max_readers = 2;
  ReaderPool pool(options);
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) {
        auto o = extract_text(dir / "a.docx", FileKind::Word, 100, pool);
        if (auto* e = std::get_if<ExtractedText>(&o); e && e->text == "same\n\n")
          ++good;
        else
          ADD_FAILURE() << (e ? e->text : std::get<ExtractFailure>(o).message);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 20);
  EXPECT_LE(pool.live_readers(), 2u);
}

// The status line `key` of process `pid` ("Seccomp:", "VmPeak:"), what
// follows it with the blanks trimmed; empty when there is none.
std::string status_line(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) {
      line.erase(0, key.size());
      line.erase(0, line.find_first_not_of(" \t"));
      return line;
    }
  return "";
}

// The pids of readers started by this process since `before` was taken:
// each is the child of an init that is a child of this process and was not
// among `before`.
std::vector<int> new_children(const std::vector<int>& before) {
  std::vector<int> pids;
  for (int init : running_children())
    if (std::find(before.begin(), before.end(), init) == before.end())
      for (int reader : running_children(init)) pids.push_back(reader);
  return pids;
}

// Pings the one reader of `pool` and returns the pid of the reader alive
// afterwards (its replacement when it was replaced); -1 on a failure.
int reader_after_ping(ReaderPool& pool, const std::vector<int>& others) {
  auto ping = pool.call({.op = "ping"});
  auto* response = std::get_if<ReaderResponse>(&ping);
  EXPECT_TRUE(response && response->ok);
  const auto readers = new_children(others);
  EXPECT_EQ(readers.size(), 1u);
  return response && readers.size() == 1 ? readers[0] : -1;
}

TEST(ReaderPool, TheReaderReadsUnderItsSystemCallFilter) {
  if (status_line(::getpid(), "Seccomp:").empty()) GTEST_SKIP() << "this kernel has no system-call filter";
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>filtered</w:t></w:r></w:p>"}});
  const auto others = running_children();
  ReaderPool pool({.argv = {}, .max_readers = 1, .ready_ahead = 0});
  auto o = extract_text(dir / "a.docx", FileKind::Word, 100, pool);
  ASSERT_TRUE(std::holds_alternative<ExtractedText>(o)) << std::get<ExtractFailure>(o).message;
  EXPECT_EQ(std::get<ExtractedText>(o).text, "filtered\n\n");
  ASSERT_TRUE(pool.wait_readers_gone(std::chrono::seconds(30)));
  // A reader started as that one was, kept by a request that hands no file.
  const int reader = reader_after_ping(pool, others);
  ASSERT_GT(reader, 0);
  // 2: a filter of the process's own (1 would be the strict mode).
  EXPECT_EQ(status_line(reader, "Seccomp:"), "2");
}

// A kernel without the filter: the readers read as before, and the log
// says so once, however many readers and answers say it.
TEST(ReaderPool, ReadersWithoutTheFilterAreLoggedOnce) {
  ExtractLogLines log_lines;
  test::TempDir dir;
  test::write_file(dir / "a.xls", "cells");
  for (int round = 0; round < 2; ++round) {
    ReaderPool pool(
        {.argv = {TARNEL_STAND_IN_READER, "--unfiltered=" + std::to_string(EINVAL)}, .fork = false});
    for (int i = 0; i < 2; ++i) {
      auto o = extract_text(dir / "a.xls", FileKind::Spreadsheet, 100, pool);
      ASSERT_TRUE(std::holds_alternative<ExtractedText>(o)) << std::get<ExtractFailure>(o).message;
    }
  }
  EXPECT_EQ(log_lines.stop(),
            "[warning] the file reader runs without its system-call filter: ⟦e22:Invalid argument (os error "
            "22)⟧\n");
}

// A real reader behind a script that marks each start in `marks`, for
// counting the starts (a reader writes no file itself).
std::filesystem::path counted_reader(const test::TempDir& dir, const std::filesystem::path& marks) {
  std::filesystem::create_directories(marks);
  return script(
      dir, "counted-" + marks.filename().string(),
      "mkdir '" + marks.string() + "/start.'$$\nexec '" + reader_executable().string() + "' \"$@\"");
}

// What one request left in a reader does not reach the next: past its
// resident bound a reader answers and is replaced.
TEST(ReaderPool, AReaderPastItsResidentBoundIsReplacedAfterItsAnswer) {
  test::TempDir dir;
  for (uint64_t bound : {uint64_t(1), uint64_t(1) << 30}) {
    SCOPED_TRACE(bound);
    const auto marks = dir / ("bound" + std::to_string(bound));
    ReaderPool pool({.argv = {counted_reader(dir, marks).string()},
                     .max_readers = 1,
                     .resident_bound = bound,
                     .layers = kUnconfined,
                     .ready_ahead = 0,
                     .fork = false});
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::get<ReaderResponse>(pool.call({.op = "ping"})).ok);
    EXPECT_EQ(entries_named(marks, "start."), bound == 1 ? 3 : 1);
  }
}

// A real reader that comes near its address-space limit says so: a failure
// there goes to a fresh reader once and then is the file's breakdown, an
// answer still arrives, and either way the reader makes way for a new one.
TEST(ReaderPool, AReaderNearItsMemoryLimitSaysSoAndMakesWay) {
#if defined(TARNEL_UNDER_ASAN)
  GTEST_SKIP() << "a sanitizer build's reader runs without an address-space limit";
#endif
  const auto others = running_children();
  uint64_t peak_kb = 0;
  {
    ReaderPool measure({.argv = {}, .max_readers = 1, .fork = false});
    const int reader = reader_after_ping(measure, others);
    ASSERT_GT(reader, 0);
    peak_kb = std::stoull(status_line(reader, "VmPeak:"));
  }
  test::TempDir dir;
  const auto marks = dir / "near";
  // The script's shell comes before the reader: the limit is the reader's.
  ReaderPool pool({.argv = {counted_reader(dir, marks).string()},
                   .max_readers = 1,
                   .memory_limit = (peak_kb << 10) + (8u << 20),
                   .layers = kUnconfined,
                   .ready_ahead = 0,
                   .fork = false});
  auto failed = pool.call({.op = "no_such_op"});
  ASSERT_TRUE(std::holds_alternative<ReaderBreakdown>(failed));
  EXPECT_EQ(std::get<ReaderBreakdown>(failed).kind, ReaderBreakdown::Kind::MemoryLimit);
  EXPECT_EQ(entries_named(marks, "start."), 2);
  EXPECT_TRUE(std::get<ReaderResponse>(pool.call({.op = "ping"})).ok);
  EXPECT_TRUE(std::get<ReaderResponse>(pool.call({.op = "ping"})).ok);
  EXPECT_EQ(entries_named(marks, "start."), 4);
}

// A reader reads one document in its life: the reader that read the first
// file is killed by the time its answer is back, the next file is read by
// another, started and warmed ahead of it, and no file waits for a start.
TEST(ReaderPool, AReaderReadsOneDocumentAndTheNextIsReadByOneStartedAhead) {
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>first</w:t></w:r></w:p>"}});
  test::write_zip(dir / "b.docx", {{"word/document.xml", "<w:p><w:r><w:t>second</w:t></w:r></w:p>"}});
  const auto others = running_children();
  // One reader at a time: the second file is the one started ahead's.
  ReaderPool pool({.argv = {}, .max_readers = 1, .fork = false});
  ASSERT_TRUE(pool.warm_up());
  const auto warmed = new_children(others);
  ASSERT_EQ(warmed.size(), 1u);
  auto a = extract_text(dir / "a.docx", FileKind::Word, 100, pool);
  ASSERT_TRUE(std::holds_alternative<ExtractedText>(a)) << std::get<ExtractFailure>(a).message;
  EXPECT_EQ(std::get<ExtractedText>(a).text, "first\n\n");
  // The reader of a.docx is gone; one started ahead waits, warm.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<int> now;
  while ((now = new_children(others)).size() != 1 || now[0] == warmed[0]) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no reader was started ahead";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto b = extract_text(dir / "b.docx", FileKind::Word, 100, pool);
  ASSERT_TRUE(std::holds_alternative<ExtractedText>(b)) << std::get<ExtractFailure>(b).message;
  EXPECT_EQ(std::get<ExtractedText>(b).text, "second\n\n");
  // Its reader was killed as its answer came back; the pool's thread waits
  // for its end. A reader that was kept never leaves.
  const auto kept_until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (auto after = new_children(others); std::find(after.begin(), after.end(), now[0]) != after.end();
       after = new_children(others)) {
    ASSERT_LT(std::chrono::steady_clock::now(), kept_until) << "the second reader was kept";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A document's reader is killed as its answer comes back and waited for
// by the pool's thread afterwards, so that the caller does not wait for
// the kernel to tear its namespaces down; shut_down() leaves no reader of
// the pool unwaited for (no zombie), also one killed just before it. In a
// child of its own, whose only children are the pool's.
TEST(ReaderPool, ShutDownWaitsForEveryReaderEnded) {
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>once</w:t></w:r></w:p>"}});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    {
      ReaderPool pool({.argv = {}, .max_readers = 2});
      for (int i = 0; i < 3 && code == 0; ++i) {
        auto o = extract_text(dir / "a.docx", FileKind::Word, 100, pool);
        auto* text = std::get_if<ExtractedText>(&o);
        if (!text || text->text != "once\n\n") code = 2;
      }
      pool.shut_down();
    }
    siginfo_t info{};
    if (code == 0 && !(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD))
      code = 3;
    std::_Exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "2: a file was not read; 3: a reader was left unwaited for; status " << status;
}

// The processes below `pid`, however deep (a fork server's children are
// its init's grandchildren).
std::vector<int> descendants(int pid) {
  std::vector<int> all;
  for (int child : running_children(pid)) {
    all.push_back(child);
    auto below = descendants(child);
    all.insert(all.end(), below.begin(), below.end());
  }
  return all;
}

// Once documents come, a child is forked ahead of the next one, so that a
// stream waits for a read and not for a fork as well; the next document is
// read by it, another is forked ahead, and the one left waiting ends with
// the pool, nothing of the pool left running. In a child of its own, whose
// only descendants are the pool's.
TEST(ReaderPool, AChildIsForkedAheadOfTheNextDocumentAndEndsWithThePool) {
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>first</w:t></w:r></w:p>"}});
  test::write_zip(dir / "b.docx", {{"word/document.xml", "<w:p><w:r><w:t>second</w:t></w:r></w:p>"}});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    {
      ReaderPool pool({.argv = {}, .max_readers = 2});
      auto spare_waits = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pool.live_readers() != 1) {
          if (std::chrono::steady_clock::now() > deadline) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
      };
      const std::pair<const char*, const char*> files[] = {{"a.docx", "first\n\n"}, {"b.docx", "second\n\n"}};
      for (const auto& [name, text] : files) {
        auto o = extract_text(dir / name, FileKind::Word, 100, pool);
        auto* read = std::get_if<ExtractedText>(&o);
        if (!read || read->text != text) code = 2;
        if (code == 0 && !spare_waits()) code = 3;
      }
      pool.shut_down();
    }
    if (code == 0 && !descendants(::getpid()).empty()) code = 4;
    std::_Exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "2: a file was not read; 3: no child was forked ahead; 4: a process was left; status " << status;
}

// A program that ends while a fresh reader writes its error output exits
// cleanly, every time: it shuts the pool down first, so that no thread of
// the pool logs while the program's static objects (its log) go.
TEST(ReaderPool, AProgramThatEndsWhileAReaderWritesExitsCleanly) {
  test::TempDir dir;
  const auto exe = dir / "reader-chatty";
  std::filesystem::create_symlink(TARNEL_STAND_IN_READER, exe);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("TARNEL_READER", exe.c_str(), 1);
      auto& pool = default_reader_pool();
      auto ping = pool.call({.op = "ping"});
      shut_down_default_reader_pool();
      std::exit(std::holds_alternative<ReaderResponse>(ping) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// A start that fails for a moment is the program's, not the file's: here
// the reader's program is open for writing (as while an update replaces
// it), so the kernel refuses to run it; the file waits, the start is tried
// again, and once the program may run the file is read.
// The connector's pool: while no reader can be started (the program busy,
// ETXTBSY, as a process limit would refuse it), a call is answered within
// its time-out, with the sentence of a reader that could not be started.
TEST(ReaderPool, ABoundedWaitForAReaderEndsWithItsCallsTimeOut) {
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>waited</w:t></w:r></w:p>"}});
  auto exe = script(dir, "reader", "exec '" + reader_executable().string() + "' \"$@\"");
  int writer = ::open(exe.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ReaderPool pool({.argv = {exe.string()},
                   .max_readers = 1,
                   .timeout = std::chrono::milliseconds(500),
                   .layers = kUnconfined,
                   .ready_ahead = 0,
                   .fork = false,
                   .bounded_start_wait = true});
  auto o = extract_text(dir / "a.docx", FileKind::Word, 100, pool);
  ::close(writer);
  ASSERT_TRUE(std::holds_alternative<ExtractFailure>(o));
  EXPECT_EQ(std::get<ExtractFailure>(o).message.rfind("The file reader could not be started: ", 0), 0u)
      << std::get<ExtractFailure>(o).message;
}

// A fork server that ends (here as it forks its second child; a crash or
// its CPU limit would do the same) is started again for the request that
// met its end, and no file is the worse for it.
TEST(ReaderPool, AForkServerThatEndsIsStartedAgain) {
  ExtractLogLines log_lines;
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>fine</w:t></w:r></w:p>"}});
  const auto exe = dir / "reader-parent-ends";
  std::filesystem::create_symlink(TARNEL_STAND_IN_READER, exe);
  ReaderPool pool({.argv = {exe.string()}, .max_readers = 1, .layers = kUnconfined});
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto o = extract_text(dir / "a.docx", FileKind::Word, 100, pool);
    ASSERT_TRUE(std::holds_alternative<ExtractedText>(o)) << std::get<ExtractFailure>(o).message;
    EXPECT_EQ(std::get<ExtractedText>(o).text, "read a.docx");
  }
  EXPECT_NE(log_lines.stop().find("the file readers' parent stopped answering and is started again"),
            std::string::npos);
}

TEST(ReaderPool, AStartThatFailsForAMomentMakesTheFileWaitNotFail) {
  ExtractLogLines log_lines;
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>waited</w:t></w:r></w:p>"}});
  auto exe = script(dir, "reader", "exec '" + reader_executable().string() + "' \"$@\"");
  int writer = ::open(exe.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ReaderPool pool(
      {.argv = {exe.string()}, .max_readers = 1, .layers = kUnconfined, .ready_ahead = 0, .fork = false});
  std::optional<ExtractOutcome> outcome;
  std::thread reading([&] { outcome = extract_text(dir / "a.docx", FileKind::Word, 100, pool); });
  // Until the first start has failed, the program stays unrunnable.
  const std::string said = "a file reader could not be started for now and is tried again";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (log_lines.text().find(said) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::close(writer);
  reading.join();
  EXPECT_NE(log_lines.stop().find(said), std::string::npos);
  ASSERT_TRUE(outcome && std::holds_alternative<ExtractedText>(*outcome));
  EXPECT_EQ(std::get<ExtractedText>(*outcome).text, "waited\n\n");
}

}  // namespace
}  // namespace tarnel::extract

namespace tarnel::extract {
namespace {

// What a reader writes to its standard error reaches the log only as a
// marked value and only up to the cap, counted in records as well as in
// bytes: thousands of one-byte lines make a few records, and the reader
// still reads its file. A reader that keeps writing is ended, and its file
// is the reader's breakdown (damaged), long before its time-out.
TEST(ReaderPool, AReadersErrorOutputIsLoggedMarkedAndCapped) {
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>fine</w:t></w:r></w:p>"}});
  struct Case {
    const char* what;
    std::string writes;
    bool read;
  };
  const Case cases[] = {
      {"a warning, then 5,000 one-byte lines",
       "printf 'warning from a library\\n' >&2\n"
       "i=0; while [ $i -lt 5000 ]; do echo x >&2; i=$((i+1)); done",
       true},
      {"a warning, then lines without end", "printf 'warning from a library\\n' >&2\nyes >&2", false},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExtractLogLines log_lines;
    auto exe = script(dir, "reader" + std::to_string(i++),
                      c.writes + "\nexec '" + reader_executable().string() + "' \"$@\"");
    {
      ReaderPool pool({.argv = {exe.string()},
                       .max_readers = 1,
                       .timeout = std::chrono::seconds(600),
                       .layers = kUnconfined,
                       .ready_ahead = 0,
                       .fork = false});
      const auto t0 = std::chrono::steady_clock::now();
      auto o = extract_text(dir / "a.docx", FileKind::Word, 100, pool);
      if (c.read) {
        ASSERT_TRUE(std::holds_alternative<ExtractedText>(o)) << std::get<ExtractFailure>(o).message;
      } else {
        ASSERT_TRUE(std::holds_alternative<ExtractFailure>(o));
        EXPECT_EQ(std::get<ExtractFailure>(o).message, damaged_message(FileKind::Word));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(300));
      }
    }
    const std::string logged = log_lines.stop();
    EXPECT_NE(logged.find("[warning] the file reader wrote: ⟦e:warning from a library⟧\n"), std::string::npos)
        << logged.substr(0, 300);
    // Per reader; the flood's file had two.
    const size_t records = static_cast<size_t>(std::count(logged.begin(), logged.end(), '\n'));
    EXPECT_LE(records, 2 * (kReaderErrorRecords + 2)) << logged.substr(0, 600);
    EXPECT_LT(logged.size(), 2 * 2 * kReaderErrorBytes);
    EXPECT_NE(logged.find("the file reader's further "), std::string::npos) << logged.substr(0, 300);
    EXPECT_EQ(logged.find("that kept writing error output was ended") != std::string::npos, !c.read);
  }
}

}  // namespace
}  // namespace tarnel::extract
