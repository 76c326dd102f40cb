// The whole engine on its own threads, as the desktop program starts it:
// files dropped into a watched folder become jobs exactly once, and work
// left by a previous run (interrupted jobs, files that arrived while it was
// closed) is picked up at start.
#include <gtest/gtest.h>

#include <map>

#include "engine/start.h"
#include "engine_fixture.h"
#include "store/jobs.h"

namespace tarnel::engine::test {
namespace {

using namespace std::chrono_literals;

class EngineStartTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine.reset();  // the fixture's idle engine is not used here
    fs::create_directories(docs / "inbox");
  }
  void start(bool real_pipeline = false) {
    ProcessFile stand_in = [this](store::Store& s, const store::Settings& settings,
                                  const ProcessRequest& request) {
      {
        std::lock_guard lock(processed_mutex);
        processed.push_back(request);
      }
      return process(s, settings, request);
    };
    auto started = real_pipeline ? start_engine(store, [this] { changes += 1; })
                                 : start_engine_with(
                                       store, [this] { changes += 1; }, stand_in);
    ASSERT_TRUE(started.ok()) << started.error().display();
    engine = *started;
  }
  void TearDown() override {
    if (!engine) return;
    // The worker ends once the channel closes, the stabilizer once the
    // engine is gone; wait for both so no thread outlives the fixture.
    engine->job_sender->close();
    std::weak_ptr<Engine> weak = engine;
    engine.reset();
    EXPECT_TRUE(eventually([&] { return weak.expired(); }, 30s));
  }
};

TEST_F(EngineStartTest, FiveHundredFilesDroppedAtOnceAreEachProcessedOnce) {
  add_folder(docs / "inbox");
  start();
  ASSERT_TRUE(eventually([&] { return engine_status_snapshot(*engine).watched_folders == 1; }, 30s));

  // Written elsewhere, then moved in at once, as a copy of many files lands.
  fs::create_directories(docs / "staging");
  for (int i = 0; i < 500; ++i) {
    tarnel::test::write_file(docs / "staging" / ("file" + std::to_string(i) + ".txt"),
                             "document " + std::to_string(i));
  }
  for (int i = 0; i < 500; ++i) {
    std::string name = "file" + std::to_string(i) + ".txt";
    fs::rename(docs / "staging" / name, docs / "inbox" / name);
  }

  ASSERT_TRUE(eventually([&] { return processed_requests().size() >= 500; }, 60s))
      << processed_requests().size();
  std::this_thread::sleep_for(1s);  // nothing more may follow
  std::map<fs::path, int> seen;
  for (const auto& r : processed_requests()) seen[r.path] += 1;
  EXPECT_EQ(seen.size(), 500u);
  for (const auto& [path, times] : seen) EXPECT_EQ(times, 1) << path;
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE status = 'skipped'"), 500);
  EXPECT_EQ(engine_status_snapshot(*engine).pending_files, 0u);
}

TEST_F(EngineStartTest, WorkLeftByThePreviousRunIsPickedUpAtStart) {
  int64_t id = add_folder(docs / "inbox", true, unix_seconds_now() - 60);
  tarnel::test::write_file(docs / "inbox" / "interrupted.txt", "half done");
  // Taken by the previous run, whose store is gone.
  Result<int64_t> job = AppError::invalid("not inserted");
  {
    auto previous = store::open_store(db_dir / "tarnel.db");
    ASSERT_TRUE(previous.ok()) << previous.error().display();
    job = store::insert_job(**previous, id, docs / "inbox" / "interrupted.txt", store::FileFacts{});
  }
  ASSERT_TRUE(job.ok());
  tarnel::test::write_file(docs / "inbox" / "arrived.txt", "while closed");

  start();
  // Right after the start nothing is watched yet, or the start-up pass has
  // already run; never a partial list.
  auto first = engine_status_snapshot(*engine).watched_folders;
  EXPECT_TRUE(first == 0 || first == 1);

  ASSERT_TRUE(eventually([&] { return processed_requests().size() == 2; }, 30s));
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 2);
  EXPECT_EQ(text("SELECT status FROM jobs WHERE id = " + std::to_string(*job)), "skipped");
  EXPECT_EQ(engine_status_snapshot(*engine).watched_folders, 1u);
}

// What the Dashboard shows between a file's arrival and its result: the
// file waits in the table while it settles, is then in the worker's hands
// until its job is done, and each step is told to the page.
TEST_F(EngineStartTest, ADroppedFileCountsAsWaitingThenAsBeingReadUntilItsJobIsDone) {
  add_folder(docs / "inbox");
  std::atomic<bool> taken{false};
  std::atomic<bool> go{false};
  struct Release {
    std::atomic<bool>& go;
    ~Release() { go = true; }  // also when an assertion ends the test early
  } release{go};
  process = [&](store::Store& s, const store::Settings&, const ProcessRequest& r) -> Result<void> {
    taken = true;
    while (!go) std::this_thread::sleep_for(10ms);
    return store::set_job_status(s, r.job_id, store::JobStatus::Skipped, std::nullopt);
  };
  start();
  ASSERT_TRUE(eventually([&] { return engine_status_snapshot(*engine).watched_folders == 1; }, 30s));
  const int before = changes;

  tarnel::test::write_file(docs / "inbox" / "scan.pdf", "content");
  ASSERT_TRUE(eventually([&] { return engine_status_snapshot(*engine).pending_files == 1; }, 30s));
  EXPECT_TRUE(eventually([&] { return changes > before; }, 30s));

  ASSERT_TRUE(eventually([&] { return taken.load(); }, 30s));
  const EngineStatus reading = engine_status_snapshot(*engine);
  EXPECT_EQ(reading.pending_files, 0u);
  EXPECT_EQ(reading.reading_files, 1u);
  EXPECT_GE(changes, before + 2);  // arrived, handed over
  const int while_reading = changes;

  go = true;
  EXPECT_TRUE(eventually([&] { return engine_status_snapshot(*engine).reading_files == 0; }, 30s));
  EXPECT_TRUE(eventually([&] { return changes > while_reading; }, 30s));
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE status = 'skipped'"), 1);
}

TEST_F(EngineStartTest, TheRealPipelineFinishesAJobForADroppedFile) {
  add_folder(docs / "inbox");
  start(/*real_pipeline=*/true);
  ASSERT_TRUE(eventually([&] { return engine_status_snapshot(*engine).watched_folders == 1; }, 30s));
  tarnel::test::write_file(docs / "inbox" / "notes.txt", "Meeting notes from Tuesday about the garden.\n");
  ASSERT_TRUE(
      eventually([&] { return count("SELECT COUNT(*) FROM jobs WHERE status != 'processing'") == 1; }, 30s));
  EXPECT_EQ(text("SELECT file_kind FROM jobs"), "Text");
}

}  // namespace
}  // namespace tarnel::engine::test
