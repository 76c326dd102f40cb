// Sharing the database: threads of one process through the Store's one
// connection, and two processes' connections on one file.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "store/job_queries.h"
#include "store/jobs.h"
#include "store/store.h"
#include "temp_dir.h"

namespace tarnel::store {
namespace {

// The connection has no mutex of its own: only the Store's lock keeps these
// threads apart, and each insert must get back its own row id.
TEST(StoreSharing, ThreadsShareOneConnectionThroughTheLock) {
  test::TempDir dir;
  auto store = open_store(dir / "tarnel.db");
  ASSERT_TRUE(store.ok()) << store.error().display();
  constexpr int kThreads = 4, kEach = 100;
  std::vector<std::vector<int64_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto id = insert_job(**store, std::nullopt, "/in/" + std::to_string(t) + "-" + std::to_string(i), {});
        if (id.ok()) ids[t].push_back(*id);
        (void)query_jobs(**store, std::nullopt, 3);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<int64_t> unique;
  for (const auto& v : ids) unique.insert(v.begin(), v.end());
  EXPECT_EQ(unique.size(), size_t{kThreads * kEach});

  // Each returned id names the row its own thread inserted.
  auto jobs = query_jobs(**store, std::nullopt, 1000);
  ASSERT_TRUE(jobs.ok());
  std::map<int64_t, std::string> path_of;
  for (const Job& j : *jobs) path_of[j.id] = j.current_path;
  EXPECT_EQ(path_of[ids[2][7]], "/in/2-7");
}

// A second connection (the assistant connector's) waits for the other's
// write lock instead of failing at once.
TEST(StoreSharing, SecondConnectionWaitsForTheWriteLock) {
  test::TempDir dir;
  auto desktop = open_store(dir / "tarnel.db");
  auto connector = open_store(dir / "tarnel.db");
  ASSERT_TRUE(desktop.ok() && connector.ok());
  {
    auto lock = (*desktop)->lock();
    ASSERT_TRUE(lock->exec("BEGIN IMMEDIATE").ok());
  }
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto lock = (*desktop)->lock();
    (void)lock->exec("COMMIT");
  });
  auto id = insert_job(**connector, std::nullopt, "/in/a.pdf", {});
  release.join();
  ASSERT_TRUE(id.ok()) << id.error().display();
  auto seen = query_jobs(**desktop, std::nullopt, 10);
  ASSERT_TRUE(seen.ok());
  EXPECT_EQ(seen->size(), 1u);
}

// Every status write names the store that made it; another store on the
// file sees the job held while that actor works on it and until the store
// is gone, and a store opened without an actor writes none.
TEST(StoreSharing, AJobNamesItsLiveActorUntilThatStoreCloses) {
  test::TempDir dir;
  auto desktop = open_store(dir / "tarnel.db");
  auto connector = open_store(dir / "tarnel.db");
  ASSERT_TRUE(desktop.ok() && connector.ok());
  auto id = insert_job(**desktop, std::nullopt, "/in/a.pdf", {});
  ASSERT_TRUE(id.ok()) << id.error().display();
  EXPECT_TRUE(*job_held_by_live_actor(**connector, *id));  // the desktop's, and it runs
  ASSERT_TRUE(set_job_status(**connector, *id, JobStatus::Review, std::nullopt).ok());
  ASSERT_TRUE(*set_job_status_if(**connector, *id, JobStatus::Review, JobStatus::Renaming));
  EXPECT_TRUE(*job_held_by_live_actor(**desktop, *id));
  // An actor that lives can let go of one job (its work on it cut short),
  // and holds it again when it takes it up again.
  (*connector)->release_job(*id);
  EXPECT_FALSE(*job_held_by_live_actor(**desktop, *id));
  ASSERT_TRUE(*set_job_status_if(**connector, *id, JobStatus::Renaming, JobStatus::Renaming));
  EXPECT_TRUE(*job_held_by_live_actor(**desktop, *id));
  // A write that settles the job lets go of it; one into work takes it.
  ASSERT_TRUE(set_job_status(**connector, *id, JobStatus::Renamed, std::nullopt).ok());
  ASSERT_TRUE(set_job_status(**desktop, *id, JobStatus::Renaming, std::nullopt).ok());
  (*desktop)->release_job(*id);
  ASSERT_TRUE(*set_job_status_if(**connector, *id, JobStatus::Renaming, JobStatus::Renaming));
  EXPECT_TRUE(*job_held_by_live_actor(**desktop, *id));
  connector->reset();
  EXPECT_FALSE(*job_held_by_live_actor(**desktop, *id));
  EXPECT_FALSE(*job_held_by_live_actor(**desktop, 999));

  auto plain = open_database(dir / "tarnel.db");
  ASSERT_TRUE(plain.ok());
  Store bare(std::move(*plain));
  ASSERT_TRUE(set_job_status(bare, *id, JobStatus::Processing, std::nullopt).ok());
  EXPECT_FALSE(*job_held_by_live_actor(**desktop, *id));
}

TEST(StoreSharing, FileThatIsNoDatabaseFailsToOpen) {
  test::TempDir dir;
  test::write_file(dir / "tarnel.db", std::string(4096, 'x'));
  auto store = open_store(dir / "tarnel.db");
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().display(), "database error: file is not a database");
}

}  // namespace
}  // namespace tarnel::store
