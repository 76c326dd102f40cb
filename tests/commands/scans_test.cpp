// The scan commands on the real scan thread: the refusals, a paused folder,
// one scan at a time with the running record untouched, cancelling, and the
// one change callback the command makes itself.
#include "commands/scans.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "command_fixture.h"
#include "documents_dir.h"
#include "engine/engine.h"
#include "job_rows.h"

namespace tarnel::commands::testing {
namespace {

namespace fs = std::filesystem;

bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class ScanCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // No worker: what a scan queues stays in the channel, and a scan with
    // more new files than the channel holds waits until one is taken.
    const auto caller = std::this_thread::get_id();
    engine_ = std::make_shared<engine::Engine>(
        store_, [this, caller] { (std::this_thread::get_id() == caller ? on_caller_ : on_scan_) += 1; },
        nullptr);
    register_state();
  }
  int64_t folder(const std::string& name, size_t documents, bool enabled = true) {
    fs::create_directories(docs_ / name);
    for (size_t i = 0; i < documents; ++i)
      test::write_file(docs_ / name / fmt::format("doc{}.txt", i), "Invoice 42, total 10.00 EUR\n");
    return add_watched_folder(*store_, (docs_ / name).string(), enabled);
  }
  std::optional<engine::ScanProgress> record() {
    std::lock_guard lock(engine_->scan_mutex);
    return engine_->scan;
  }
  bool ended() {
    auto r = record();
    return r && r->done;
  }
  Answer scan(int64_t id) { return call("scan_folder", fmt::format(R"({{"id":{}}})", id)).value(); }

  test::DocumentsDir docs_;
  std::atomic<int> on_caller_{0};
  std::atomic<int> on_scan_{0};
};

TEST_F(ScanCommandTest, RefusesAnUnknownOrUnavailableFolderAndChangesNothing) {
  const int64_t vanished = folder("vanished", 0);
  fs::remove(docs_ / "vanished");
  test::write_file(docs_ / "a file", "x");
  const int64_t file = add_watched_folder(*store_, (docs_ / "a file").string());
  EXPECT_EQ(scan(42), error("watched folder 42"));
  EXPECT_EQ(scan(vanished), error("That folder is not available right now."));
  EXPECT_EQ(scan(file), error("That folder is not available right now."));
  EXPECT_EQ(record(), std::nullopt);
  EXPECT_EQ(on_caller_, 0);
}

TEST_F(ScanCommandTest, APausedEmptyFolderScansToItsEndAndThePageIsToldOnceAtTheStart) {
  const int64_t paused = folder("paused", 0, false);
  EXPECT_EQ(scan(paused), ok("null"));
  EXPECT_EQ(on_caller_, 1);
  ASSERT_TRUE(eventually([&] { return ended(); }));
  EXPECT_EQ(record(), (engine::ScanProgress{.folder = (docs_ / "paused").string(), .done = true}));
  EXPECT_EQ(on_caller_, 1);
  EXPECT_TRUE(eventually([&] { return on_scan_ == 1; }));  // the scan's own, at its end
}

TEST_F(ScanCommandTest, OneScanAtATimeUntilItIsCancelledThenANewRecordReplacesIt) {
  const int64_t big = folder("big", engine::kJobChannelCapacity + 20);
  const int64_t small = folder("small", 3);
  EXPECT_EQ(call("cancel_scan"), ok("null"));  // none running: nothing to stop, and forgotten
  EXPECT_EQ(scan(big), ok("null"));
  ASSERT_TRUE(eventually([&] { return engine_->job_sender->size() == engine::kJobChannelCapacity; }));
  const auto running = record();
  EXPECT_FALSE(running->done);

  EXPECT_EQ(scan(small), error("A scan is already running."));
  EXPECT_EQ(record(), running);

  EXPECT_EQ(call("cancel_scan"), ok("null"));
  EXPECT_FALSE(record()->done);  // the scan only looks before its next entry
  // Taking one message lets the waiting scan go on to that look.
  ASSERT_TRUE(engine_->job_sender->receive_for(std::chrono::milliseconds(0)));
  ASSERT_TRUE(eventually([&] { return ended(); }));
  const auto cancelled = record();
  EXPECT_TRUE(cancelled->cancelled);
  EXPECT_EQ(cancelled->queued, engine::kJobChannelCapacity + 1);
  EXPECT_EQ(engine_->job_sender->size(), engine::kJobChannelCapacity);  // what was queued stays queued

  while (engine_->job_sender->receive_for(std::chrono::milliseconds(0))) {
  }
  EXPECT_EQ(scan(small), ok("null"));
  ASSERT_TRUE(eventually([&] { return ended(); }));
  EXPECT_EQ(record(), (engine::ScanProgress{
                          .folder = (docs_ / "small").string(), .examined = 3, .queued = 3, .done = true}));
  EXPECT_EQ(on_caller_, 2);
}

}  // namespace
}  // namespace tarnel::commands::testing
