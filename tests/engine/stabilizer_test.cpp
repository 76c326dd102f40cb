// The stabilizer on real files: a file is released only once it stopped
// changing, is old enough, has no partial-download sibling and nobody writes
// to it; what vanishes is dropped; what stays busy is retried with a growing
// delay and given up; a full channel keeps the file pending.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "engine/reconfigure.h"
#include "engine/stabilizer.h"
#include "engine/watch_events.h"
#include "engine_fixture.h"
#include "file_rights.h"

namespace tarnel::engine::test {
namespace {

using namespace std::chrono_literals;

class StabilizerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder_id = add_folder(docs.path());
  }
  void start() { stabilizer = std::thread(run_stabilizer_thread, std::weak_ptr<Engine>(engine)); }
  void TearDown() override {
    // The thread ends at its next pass once no strong reference is left.
    engine.reset();
    if (stabilizer.joinable()) stabilizer.join();
  }

  std::optional<FileJob> next_release(std::chrono::milliseconds wait) {
    return engine->job_sender->receive_for(wait);
  }

  int64_t folder_id = 0;
  std::thread stabilizer;
};

TEST_F(StabilizerTest, ASlowWriterIsTakenOnlyAfterItStops) {
  reconfigure_watcher(engine);  // real inotify events from here on
  ASSERT_EQ(engine_status_snapshot(*engine).watched_folders, 1u);
  start();

  fs::path file = docs / "scan.pdf";
  auto last_write = Clock::now();
  for (int chunk = 0; chunk < 10; ++chunk) {
    std::ofstream(file, std::ios::app) << std::string(1000, 'x');
    last_write = Clock::now();
    ASSERT_FALSE(next_release(300ms)) << "taken while still growing, chunk " << chunk;
  }
  auto released = next_release(10s);
  ASSERT_TRUE(released);
  EXPECT_EQ(released->path, file);
  EXPECT_EQ(released->folder_id, folder_id);
  EXPECT_FALSE(released->from_scan);
  // Three checks one settle delay apart must agree after the last change.
  EXPECT_GE(Clock::now() - last_write, 900ms);
  EXPECT_EQ(pending_count(), 0u);
}

TEST_F(StabilizerTest, APartialDownloadSiblingHoldsTheFileBack) {
  pretend_watched(folder_id, docs.path());
  tarnel::test::write_file(docs / "Report.pdf", "%PDF-1.4 content");
  tarnel::test::write_file(docs / "Report.pdf.crdownload", "partial");
  note_file_event(*engine, docs / "Report.pdf", folder_id);
  start();

  EXPECT_FALSE(next_release(3s));
  EXPECT_TRUE(pending_entry(docs / "Report.pdf"));
  fs::remove(docs / "Report.pdf.crdownload");
  auto released = next_release(10s);
  ASSERT_TRUE(released);
  EXPECT_EQ(released->path, docs / "Report.pdf");
}

TEST_F(StabilizerTest, VanishedAndEmptyFilesAreDropped) {
  tarnel::test::write_file(docs / "gone.pdf", "content");
  tarnel::test::write_file(docs / "empty.pdf", "");
  fs::create_directory(docs / "folder.pdf");
  for (const char* name : {"gone.pdf", "empty.pdf", "folder.pdf"})
    note_file_event(*engine, docs / name, folder_id);
  fs::remove(docs / "gone.pdf");
  start();

  EXPECT_TRUE(eventually([&] { return pending_count() == 0; }, 30s));
  EXPECT_FALSE(next_release(500ms));
}

TEST_F(StabilizerTest, AFileOpenForWritingIsRetriedWithBackOffThenTaken) {
  fs::path file = docs / "busy.pdf";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "%PDF", 4), 4);
  note_file_event(*engine, file, folder_id);
  start();

  // Each failure puts the next look twice as far off as the one before, not
  // one settle delay: the look after the k-th failure is at least
  // settle × 2^k after the look that failed (which came no earlier than it
  // was due). Measured between two looks the stabilizer planned, never
  // against this thread's clock, which a busy machine may hold back.
  // Consecutive failures are looked for until two are seen; the gaps grow.
  std::optional<PendingFile> before;
  bool compared = false;
  for (int tries = 0; tries < 6 && !compared; ++tries) {
    const uint32_t seen = before ? before->open_failures : 0;
    ASSERT_TRUE(
        eventually([&] { return pending_entry(file) && pending_entry(file)->open_failures > seen; }, 30s));
    const PendingFile now = *pending_entry(file);
    if (before && now.open_failures == before->open_failures + 1) {
      EXPECT_GE(now.next_check - before->next_check, engine->settle * (int64_t{1} << now.open_failures));
      compared = true;
    }
    before = now;
  }
  EXPECT_TRUE(compared) << "no two failures in a row were seen";
  EXPECT_EQ(engine->job_sender->size(), 0u);

  ::close(fd);
  auto released = next_release(15s);
  ASSERT_TRUE(released);
  EXPECT_EQ(released->path, file);
}

TEST_F(StabilizerTest, AFileThatStaysInUseIsGivenUp) {
  engine->give_up_after = 2s;
  fs::path file = docs / "locked.pdf";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "%PDF", 4), 4);
  note_file_event(*engine, file, folder_id);
  start();

  EXPECT_TRUE(eventually([&] { return pending_count() == 0; }, 30s));
  ::close(fd);
  EXPECT_EQ(engine->job_sender->size(), 0u);
}

// A file this user may not read (mode 000) is not in use: it is released
// after the usual checks, without a failure counted or a wait, so that the
// worker makes the job that says why it is left alone.
TEST_F(StabilizerTest, AFileThisUserMayNotReadIsReleasedAtOnceNotWaitedFor) {
  engine->settle = 20ms;
  engine->min_age = 0ms;
  const fs::path file = docs / "locked.pdf";
  tarnel::test::write_file(file, "%PDF-1.4 content");
  fs::permissions(file, fs::perms::none);
  note_file_event(*engine, file, folder_id);
  bool released = false;
  ASSERT_TRUE(tarnel::test::without_root_file_rights([&] {
    released = eventually(
        [&] {
          stabilize_due_files(*engine, Clock::now());
          return engine->job_sender->size() > 0 ||
                 (pending_entry(file) && pending_entry(file)->open_failures > 0);
        },
        15s);
  }));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(released);
  auto job = next_release(0ms);
  ASSERT_TRUE(job) << "waited for as a file in use";
  EXPECT_EQ(job->path, file);
  EXPECT_FALSE(pending_entry(file));
}

TEST_F(StabilizerTest, AFullChannelKeepsTheFilePendingUntilTheWorkerTakesOne) {
  for (size_t i = 0; i < kJobChannelCapacity; ++i) {
    FileJob filler;
    filler.folder_id = folder_id;
    filler.path = docs / ("queued" + std::to_string(i));
    ASSERT_EQ(engine->job_sender->try_send(filler), SendStatus::Sent);
  }
  tarnel::test::write_file(docs / "late.pdf", "content");
  note_file_event(*engine, docs / "late.pdf", folder_id);
  start();

  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(pending_entry(docs / "late.pdf"));
  EXPECT_EQ(engine->job_sender->size(), kJobChannelCapacity);

  ASSERT_TRUE(next_release(0ms));  // the worker takes one
  EXPECT_TRUE(eventually([&] { return !pending_entry(docs / "late.pdf"); }, 30s));
  auto messages = drain_channel();
  ASSERT_EQ(messages.size(), kJobChannelCapacity);
  EXPECT_EQ(messages.back().path, docs / "late.pdf");
}

TEST_F(StabilizerTest, TheHeartbeatStampsWatchedFolders) {
  engine->heartbeat_every = 300ms;
  pretend_watched(folder_id, docs.path());
  start();
  EXPECT_TRUE(eventually(
      [&] {
        return text("SELECT last_active_at FROM watched_folders WHERE id = " + std::to_string(folder_id))
            .has_value();
      },
      5s));
  auto stamp = count("SELECT last_active_at FROM watched_folders");
  EXPECT_NEAR(static_cast<double>(stamp), static_cast<double>(unix_seconds_now()), 5);
}

}  // namespace
}  // namespace tarnel::engine::test
