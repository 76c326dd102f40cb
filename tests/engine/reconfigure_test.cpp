// Watcher reconfiguration: what is watched after each call, what is dropped
// from the pending table, which folders are stamped, and two callers at once.
#include <gtest/gtest.h>

#include <thread>

#include "engine/reconfigure.h"
#include "engine/watch_events.h"
#include "engine_fixture.h"
#include "file_rights.h"

namespace tarnel::engine::test {
namespace {

using namespace std::chrono_literals;

// Calls reconfigure_watcher on four prepared folder rows and reads the outcome from the status
// snapshot, the pending table, the last_active_at column and the changes counter. Nothing is
// watched until a test makes its first call, so the rows and folders must be in place before it.
// Neither the stabilizer nor the worker is started here, so a pending entry stays until a
// reconfiguration removes it.
class ReconfigureTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fs::create_directories(docs / "a");
    fs::create_directories(docs / "b");
    fs::create_directories(docs / "off");
    a = add_folder(docs / "a");
    b = add_folder(docs / "b");
    // The folder exists on disk, so only the enabled flag can keep it from being watched.
    off = add_folder(docs / "off", false);
    gone = add_folder(docs / "gone");  // listed, but no folder there: unavailable
  }
  std::optional<std::string> stamp(int64_t id) {
    return text("SELECT last_active_at FROM watched_folders WHERE id = " + std::to_string(id));
  }
  int64_t a = 0, b = 0, off = 0, gone = 0;
};

TEST_F(ReconfigureTest, WatchesEnabledAvailableFoldersAndStampsThem) {
  reconfigure_watcher(engine);
  auto status = engine_status_snapshot(*engine);
  EXPECT_EQ(status.watched_folders, 2u);
  EXPECT_TRUE(status.errors.empty());
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(stamp(a) && stamp(b));
  EXPECT_FALSE(stamp(off) || stamp(gone));

  // Real events reach the pending table through the new watcher.
  tarnel::test::write_file(docs / "a" / "new.pdf", "x");
  EXPECT_TRUE(eventually([&] { return pending_entry(docs / "a" / "new.pdf").has_value(); }, 30s));
  EXPECT_EQ(pending_entry(docs / "a" / "new.pdf")->folder_id, a);

  // Folders already watched are not stamped again.
  exec("UPDATE watched_folders SET last_active_at = 5");
  // A new stamp would be the current time in seconds, so a surviving 5 shows that the second call
  // wrote nothing for this folder.
  reconfigure_watcher(engine);
  EXPECT_EQ(stamp(a), "5");
}

TEST_F(ReconfigureTest, PausingWatchesNothingAndEmptiesThePendingTable) {
  reconfigure_watcher(engine);
  note_file_event(*engine, docs / "a" / "x.pdf", a);
  // Clears the stamps of the first call; left in place, they would lie within the 5 seconds
  // allowed below and hide a missing stamp after the pause.
  exec("UPDATE watched_folders SET last_active_at = NULL");
  set_paused(true);
  reconfigure_watcher(engine);

  auto status = engine_status_snapshot(*engine);
  EXPECT_EQ(status.watched_folders, 0u);
  EXPECT_EQ(status.pending_files, 0u);
  EXPECT_FALSE(engine->watch.watcher);
  tarnel::test::write_file(docs / "a" / "while-paused.pdf", "x");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(pending_count(), 0u);

  set_paused(false);
  reconfigure_watcher(engine);
  EXPECT_EQ(engine_status_snapshot(*engine).watched_folders, 2u);
  EXPECT_EQ(pending_count(), 0u);  // files from the pause wait for a scan
  EXPECT_NEAR(static_cast<double>(std::stoll(*stamp(a))), static_cast<double>(unix_seconds_now()), 5);
}

TEST_F(ReconfigureTest, AFolderLeavingTheListTakesItsPendingFilesAlong) {
  reconfigure_watcher(engine);
  note_file_event(*engine, docs / "a" / "1.pdf", a);
  note_file_event(*engine, docs / "b" / "2.pdf", b);
  exec("DELETE FROM watched_folders WHERE id = " + std::to_string(a));
  reconfigure_watcher(engine);
  EXPECT_FALSE(pending_entry(docs / "a" / "1.pdf"));
  EXPECT_TRUE(pending_entry(docs / "b" / "2.pdf"));
}

using tarnel::test::without_root_file_rights;

TEST_F(ReconfigureTest, AFolderTheWatcherRefusesIsExplained) {
  fs::permissions(docs / "b", fs::perms::none);
  const bool ran = without_root_file_rights([&] { reconfigure_watcher(engine); });
  // Given back before the assertions, which may end the test early and would leave a folder that
  // cannot be listed or emptied.
  fs::permissions(docs / "b", fs::perms::owner_all);
  ASSERT_TRUE(ran);
  auto status = engine_status_snapshot(*engine);
  // The refusal of b does not cost a its watch, and the missing folder gone adds no error.
  EXPECT_EQ(status.watched_folders, 1u);
  ASSERT_EQ(status.errors.size(), 1u);
  EXPECT_EQ(status.errors[0], "Cannot watch " + (docs / "b").string() + ": Permission denied (os error 13)");
  EXPECT_FALSE(stamp(b));
}

TEST_F(ReconfigureTest, AFolderRenamedWhileWatchedIsReportedAtTheNextReconfiguration) {
  reconfigure_watcher(engine);
  fs::rename(docs / "a", docs / "a-renamed");
  tarnel::test::write_file(docs / "a-renamed" / "late.pdf", "x");
  // Written after late.pdf, so once the marker is pending the watcher has had its chance at the
  // earlier write too, and the absence checked below means something.
  tarnel::test::write_file(docs / "b" / "marker.pdf", "x");
  EXPECT_TRUE(eventually([&] { return pending_entry(docs / "b" / "marker.pdf").has_value(); }, 30s));
  // Nothing is noted under the old path, where no file can be found.
  EXPECT_FALSE(pending_entry(docs / "a" / "late.pdf"));

  reconfigure_watcher(engine);
  auto status = engine_status_snapshot(*engine);
  EXPECT_EQ(status.watched_folders, 1u);
  // Unlike gone, which was missing from the start and is passed over silently, a folder lost after
  // it was watched does give an error.
  ASSERT_EQ(status.errors.size(), 1u);
  EXPECT_EQ(status.errors[0],
            "Cannot watch " + (docs / "a").string() + ": No such file or directory (os error 2)");
}

TEST_F(ReconfigureTest, ConcurrentCallsEndWithOneConsistentState) {
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      for (int j = 0; j < 5; ++j) reconfigure_watcher(engine);
    });
  }
  // Snapshots meanwhile see a whole state, never a half-built one.
  for (int i = 0; i < 50; ++i) {
    auto status = engine_status_snapshot(*engine);
    // A count of 1 would mean a list caught with one folder in it and the other still to come.
    EXPECT_TRUE(status.watched_folders == 0 || status.watched_folders == 2) << status.watched_folders;
  }
  for (auto& t : callers) t.join();
  auto status = engine_status_snapshot(*engine);
  EXPECT_EQ(status.watched_folders, 2u);
  EXPECT_TRUE(engine->watch.watcher);
  // 4 callers times 5 calls make 20 callbacks: calls that overlap are neither merged nor dropped.
  EXPECT_EQ(changes, 20);
}

}  // namespace
}  // namespace tarnel::engine::test
