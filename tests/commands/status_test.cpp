// The status, product and job-list commands on real databases: the empty
// one, a paused one with folders and a finished scan, and the job views
// with every optional member present or absent.
#include "commands/status_commands.h"

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "store/settings_store.h"

namespace tarnel::commands::testing {
namespace {

// Keeps the data directory in a temporary folder, so that the dataDir text these tests expect is
// known beforehand.
class StatusTest : public CommandTest {
 protected:
  // The base fixture has to be set up first: register_state() comes after it, and the tests then
  // reach store_ and engine_ through the commands.
  void SetUp() override {
    CommandTest::SetUp();
    register_state();
  }
  test::TempDir data_home_;
  // Has to stay below data_home_: members are initialised in declaration order, and this
  // initialiser reads data_home_.path(). With the two swapped it would read an object not yet
  // constructed.
  ScopedEnv data_env_{"XDG_DATA_HOME", data_home_.path().c_str()};
};

// The whole answer is compared as text, so the order of the members counts as much as their
// values. With nothing stored, monitoring reads as paused, and scan and lastAutoConvert are
// present as null instead of being left out.
TEST_F(StatusTest, AnEmptyDatabase) {
  // The expected folder is XDG_DATA_HOME plus the application's own name. It is pasted into the
  // JSON below without escaping, which works as long as the temporary path holds no quote or
  // backslash.
  const std::string data_dir = (data_home_ / "app.tarnel.desktop").string();
  EXPECT_EQ(
      call("get_status"),
      ok(R"({"monitoringPaused":true,"engine":{"watching":0,"pending":0,"reading":0,"errors":[],"scan":null},)"
         R"("folderCount":0,"stats":{"total":0,"renamed":0,"review":0,"skipped":0,"failed":0,)"
         R"("lastAutoConvert":null},"dataDir":")" +
         data_dir + R"("})"));
  // With no jobs both forms of the list are an empty array, not null.
  EXPECT_EQ(call("list_jobs", R"({"reviewOnly":false})"), ok("[]"));
  EXPECT_EQ(call("list_jobs", R"({"reviewOnly":true})"), ok("[]"));
}

// The status has two sources: folderCount and stats follow the rows inserted here, while the
// engine member follows the engine's fields. Those are filled by hand, so no watcher or scan has
// to run.
TEST_F(StatusTest, PausedWithFoldersAndAFinishedScan) {
  // Folders are counted, never looked at: one does not exist.
  exec(
      "INSERT INTO watched_folders (path, enabled) VALUES ('/home/a/Downloads', 1), ('/home/a/Scans', 0), "
      "('/mnt/gone', 1)");
  // Three rows but a total of 2, because the 'processing' job counts in none of the stats. The one
  // row with a convert_format supplies lastAutoConvert.
  exec(R"(INSERT INTO jobs (status, convert_format, details, original_path, current_path) VALUES
          ('renamed', 'pdf', '{"method":"rules"}', '/a', '/a'), ('review', NULL, NULL, '/b', '/b'),
          ('processing', NULL, NULL, '/c', '/c'))");
  {
    // Each lock sits in a block of its own, so that all three are released before get_status
    // reports the same state.
    std::lock_guard watch(engine_->watch_mutex);
    engine_->watch.errors = {"Cannot watch /mnt/gone: No such file or directory (os error 2)"};
  }
  {
    std::lock_guard pending(engine_->pending_mutex);
    // An empty value is enough: pending is reported as the number of entries, here 1.
    engine_->pending["/home/a/Downloads/x.pdf"] = {};
  }
  {
    std::lock_guard scan(engine_->scan_mutex);
    // The initialiser is positional, and the counters differ so that a swap would show: 9
    // examined, 4 queued, 1 known, 3 ignored, 2 analyzed. The JSON has another order, with
    // analyzed directly after queued.
    engine_->scan = engine::ScanProgress{"/home/a/Downloads", 9, 4, 1, 3, 2, true, false};
  }
  auto answer = call("get_status");
  ASSERT_TRUE(answer && answer->ok) << *answer;
  // An ordered_json keeps the members as they were sent, so the dumps below check their order too;
  // a plain json would sort the keys.
  const auto status = nlohmann::ordered_json::parse(answer->json);
  EXPECT_EQ(status["monitoringPaused"], true);
  // The disabled folder is counted as well, which makes 3 and not 2.
  EXPECT_EQ(status["folderCount"], 3);
  EXPECT_EQ(
      status["engine"].dump(),
      R"J({"watching":0,"pending":1,"reading":0,"errors":["Cannot watch /mnt/gone: No such file or directory (os error 2)"],)J"
      R"("scan":{"folder":"/home/a/Downloads","examined":9,"queued":4,"analyzed":2,"known":1,"ignored":3,)"
      R"("done":true,"cancelled":false}})");
  EXPECT_EQ(status["stats"].dump(),
            R"({"total":2,"renamed":1,"review":1,"skipped":0,"failed":0,"lastAutoConvert":"pdf"})");
}

// Both variables have to go, since the XDG rules fall back to a folder under HOME when
// XDG_DATA_HOME is unset. The command still succeeds and gives an empty dataDir.
TEST_F(StatusTest, AMissingDataFolderOnlyEmptiesItsText) {
  ScopedEnv no_data("XDG_DATA_HOME", nullptr);
  ScopedEnv no_home("HOME", nullptr);
  auto answer = call("get_status");
  ASSERT_TRUE(answer && answer->ok) << *answer;
  EXPECT_EQ(nlohmann::ordered_json::parse(answer->json)["dataDir"], "");
}

// Job 1 has nearly every column filled, job 2 has mostly NULL, and job 3 has values at the edges.
// The answer is compared as one text, so a member that is missing, renamed or moved fails the
// test.
TEST_F(StatusTest, JobViewsCarryEveryMemberInThePagesOrder) {
  exec("INSERT INTO watched_folders (id, path) VALUES (4, '/home/a/in')");
  // The odd values and what the view makes of them: the unknown status 'archived' becomes
  // "failed", the details 'not json' and '' both become null, and the path '/' is its own name.
  // The details of job 1 come back with sorted keys, "fields" before "method". The long confidence
  // of job 3 is 0.45 held as a float and then widened, and keeps all its digits.
  exec(R"(INSERT INTO jobs (id, folder_id, file_id, original_path, current_path, target_path, proposed_name,
            status, reason, file_kind, doc_type, confidence, details, size, modified_ns, created_at, updated_at,
            proposed_dir, convert_format) VALUES
          (1, 4, 'dev:1', '/home/a/in/scan.png', '/home/a/Acme/2024_Acme.pdf', NULL, '2024_Acme.pdf', 'renamed',
           'Renamed.', 'image', 'Invoice', 0.82, '{"method":"rules","fields":{"vendor":"Acme"}}', 10, 20,
           '2024-03-01T10:00:00Z', '2024-03-01T10:00:05Z', '/home/a/Acme', 'pdf'),
          (2, 4, NULL, '/home/a/in/b.txt', '/home/a/in/b.txt', NULL, NULL, 'review', NULL, NULL, NULL, NULL,
           'not json', NULL, NULL, '2024-03-02T00:00:00Z', '2024-03-02T00:00:00Z', NULL, NULL),
          (3, NULL, NULL, '/', '/', NULL, NULL, 'archived', NULL, NULL, NULL, 0.44999998807907104, '', NULL,
           NULL, '2024-03-03T00:00:00Z', '2024-03-03T00:00:00Z', NULL, NULL))");
  // The view counts these rows by role, giving outputs 1 and originals 2, and names just one of
  // the two originals, scan.png, as convertedFrom.
  exec(
      R"(INSERT INTO conversion_files (job_id, role, path) VALUES (1, 'original', '/home/a/Acme/Originals/scan.png'),
          (1, 'original', '/home/a/Acme/Originals/other.png'), (1, 'output', '/home/a/Acme/2024_Acme.pdf'))");
  // The folder goes: its jobs stay, without a folder.
  exec("DELETE FROM watched_folders WHERE id = 4");

  // The newest job comes first, hence ids 3, 2, 1. The folderId of jobs 1 and 2 is null because
  // their folder was deleted above.
  EXPECT_EQ(
      call("list_jobs", R"({"reviewOnly":false})"),
      ok(R"([{"id":3,"folderId":null,"originalPath":"/","currentPath":"/","originalName":"/","currentName":"/",)"
         R"("proposedName":null,"proposedDir":null,"status":"failed","reason":null,"fileKind":null,"docType":null,)"
         R"("confidence":0.44999998807907104,"details":null,"createdAt":"2024-03-03T00:00:00Z",)"
         R"("updatedAt":"2024-03-03T00:00:00Z","convertFormat":null,"convertedFrom":null,"outputs":0,"originals":0},)"
         R"({"id":2,"folderId":null,"originalPath":"/home/a/in/b.txt","currentPath":"/home/a/in/b.txt",)"
         R"("originalName":"b.txt","currentName":"b.txt","proposedName":null,"proposedDir":null,"status":"review",)"
         R"("reason":null,"fileKind":null,"docType":null,"confidence":null,"details":null,)"
         R"("createdAt":"2024-03-02T00:00:00Z","updatedAt":"2024-03-02T00:00:00Z","convertFormat":null,)"
         R"("convertedFrom":null,"outputs":0,"originals":0},)"
         R"({"id":1,"folderId":null,"originalPath":"/home/a/in/scan.png","currentPath":"/home/a/Acme/2024_Acme.pdf",)"
         R"("originalName":"scan.png","currentName":"2024_Acme.pdf","proposedName":"2024_Acme.pdf",)"
         R"("proposedDir":"/home/a/Acme","status":"renamed","reason":"Renamed.","fileKind":"image",)"
         R"("docType":"Invoice","confidence":0.82,"details":{"fields":{"vendor":"Acme"},"method":"rules"},)"
         R"("createdAt":"2024-03-01T10:00:00Z","updatedAt":"2024-03-01T10:00:05Z","convertFormat":"pdf",)"
         R"("convertedFrom":"/home/a/Acme/Originals/scan.png","outputs":1,"originals":2}])"));
}

// The limit applies after the review filter: job 7 lies far outside the newest 500 jobs, yet it is
// in the review list.
TEST_F(StatusTest, TheListHoldsTheNewest500AndTheReviewListOnlyReviewJobs) {
  // Makes jobs 1 to 600, with every seventh for review: 7, 14, up to 595, which is 85 of them.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO jobs (id, status, original_path, current_path) "
      "SELECT i, CASE WHEN i % 7 = 0 THEN 'review' ELSE 'renamed' END, '/a', '/a' FROM n");
  // Gives an empty list when the command fails, so that the size assertions below stop the test
  // before front() or back() is used.
  const auto ids = [&](const char* args) {
    auto answer = call("list_jobs", args);
    std::vector<int64_t> out;
    if (!answer || !answer->ok) return out;
    for (const auto& job : nlohmann::json::parse(answer->json)) out.push_back(job["id"]);
    return out;
  };
  const auto all = ids(R"({"reviewOnly":false})");
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all.front(), 600);
  EXPECT_EQ(all.back(), 101);
  // Ascending when read backwards means descending as sent: 600 down to 101.
  EXPECT_TRUE(std::is_sorted(all.rbegin(), all.rend()));
  // The member "page" changes nothing: all 85 review jobs are still in the one answer.
  const auto review = ids(R"({"reviewOnly":true,"page":2})");
  ASSERT_EQ(review.size(), 85u);
  EXPECT_EQ(review.front(), 595);
  EXPECT_EQ(review.back(), 7);
}

// remember_folder answers null for a real path, an empty one and an extra member alike. The query
// afterwards shows that neither call left a job behind.
TEST_F(StatusTest, ProductInfoAndTheFolderThatIsNotKept) {
  EXPECT_EQ(
      call("get_product_info"),
      ok(R"({"name":"tarnel","spokenName":"Tidy And Rename, Nothing Ever Lost","website":"https://tarnel.app",)"
         R"("platform":"linux","tagline":"Download anything. Never rename a file again.","version":"0.1.7"})"));
  EXPECT_EQ(call("remember_folder", R"({"path":"/home/a/Acme","extra":[1]})"), ok("null"));
  EXPECT_EQ(call("remember_folder", R"({"path":""})"), ok("null"));
  auto jobs = store::query_jobs(*store_, std::nullopt, 10);
  ASSERT_TRUE(jobs.ok());
  EXPECT_TRUE(jobs->empty());
}

}  // namespace
}  // namespace tarnel::commands::testing
