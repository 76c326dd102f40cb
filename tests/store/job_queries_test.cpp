// Reading jobs back: order and limit, status filters, the strict row reader,
// the known-file rules and the history purge by age.
#include "store/job_queries.h"

#include <gtest/gtest.h>

#include <limits>

#include "store/conversion_files.h"
#include "store_fixture.h"

namespace tarnel::store {
namespace {

using QueriesTest = test::StoreTest;
constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

std::vector<int64_t> ids(const std::vector<Job>& jobs) {
  std::vector<int64_t> out;
  for (const Job& j : jobs) out.push_back(j.id);
  return out;
}

TEST(PathName, LastComponentOrTheWholeText) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/in/a.pdf", "a.pdf"}, {"/in/Docs/", "Docs"}, {"/in/Docs//", "Docs"}, {"/", "/"},
      {"/in/..", "/in/.."},   {"/in/.", "in"},       {"a.pdf", "a.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_name(c.path), c.name) << c.path;
}

TEST_F(QueriesTest, NewestFirstUpToTheLimitAndFilteredByStatus) {
  const char* statuses[] = {"review", "renamed", "skipped", "review", "failed"};
  for (const char* s : statuses)
    exec(std::string("INSERT INTO jobs (original_path, current_path, status) VALUES ('/a', '/a', '") + s +
         "')");

  auto two = query_jobs(*store, std::nullopt, 2);
  ASSERT_TRUE(two.ok()) << two.error().display();
  EXPECT_EQ(ids(*two), (std::vector<int64_t>{5, 4}));

  const JobStatus wanted[] = {JobStatus::Review, JobStatus::Renamed};
  auto some = query_jobs(*store, std::span<const JobStatus>(wanted), kAll);
  ASSERT_TRUE(some.ok()) << some.error().display();
  EXPECT_EQ(ids(*some), (std::vector<int64_t>{4, 2, 1}));

  auto none = query_jobs(*store, std::span<const JobStatus>(), kAll);
  ASSERT_TRUE(none.ok()) << none.error().display();
  EXPECT_TRUE(none->empty());
}

TEST_F(QueriesTest, RowReaderTakesEveryColumnAndTheConversionSummary) {
  exec(
      "INSERT INTO jobs (id, folder_id, file_id, original_path, current_path, target_path, proposed_name, "
      "status, "
      "reason, file_kind, doc_type, confidence, details, size, modified_ns, proposed_dir, convert_format) "
      "VALUES "
      "(7, NULL, 'fid', '/in/scan.pdf', '/out/Acme/', '/t', 'Acme.pdf', 'Renamed', 'r', 'PDF', 'Invoice', 1, "
      "'{not json', 12, 34, '/out', 'docx')");
  exec(
      "INSERT INTO conversion_files (job_id, role, path) VALUES (7, 'output', '/o1'), (7, 'original', "
      "'/first'), "
      "(7, 'original', '/second')");
  auto jobs = query_jobs(*store, std::nullopt, kAll);
  ASSERT_TRUE(jobs.ok()) << jobs.error().display();
  ASSERT_EQ(jobs->size(), 1u);
  const Job& j = jobs->front();
  EXPECT_EQ(j.id, 7);
  EXPECT_EQ(j.folder_id, std::nullopt);
  EXPECT_EQ(j.file_id, "fid");
  EXPECT_EQ(j.original_name, "scan.pdf");
  EXPECT_EQ(j.current_name, "Acme");
  EXPECT_EQ(j.status, JobStatus::Failed);  // "Renamed" is not a status text
  EXPECT_EQ(j.confidence, 1.0);            // an INTEGER reads as a number
  EXPECT_EQ(j.details, std::nullopt);      // text that is not JSON is left out
  EXPECT_EQ(j.size, 12);
  EXPECT_EQ(j.modified_ns, 34);
  EXPECT_EQ(j.proposed_dir, "/out");
  EXPECT_EQ(j.convert_format, "docx");
  EXPECT_EQ(j.converted_from, "/first");
  EXPECT_EQ(j.outputs, 1);
  EXPECT_EQ(j.originals, 2);
  EXPECT_EQ(j.created_at.size(), 20u);

  exec("UPDATE jobs SET details = '{\"fields\":{\"vendor\":\"Acme\"}}'");
  auto again = query_jobs(*store, std::nullopt, kAll);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->front().details, (nlohmann::json{{"fields", {{"vendor", "Acme"}}}}));
}

// One mistyped value fails the read of its row, and the query returns no
// partial list.
TEST_F(QueriesTest, MistypedColumnFailsTheQuery) {
  exec("INSERT INTO jobs (original_path, current_path, status) VALUES ('/a', '/a', 'review')");
  exec("INSERT INTO jobs (original_path, current_path, status, size) VALUES ('/b', '/b', 'review', 'big')");
  auto jobs = query_jobs(*store, std::nullopt, kAll);
  ASSERT_FALSE(jobs.ok());
  EXPECT_EQ(jobs.error().kind(), AppError::Kind::Db);

  exec("UPDATE jobs SET size = NULL, confidence = 'high' WHERE original_path = '/b'");
  EXPECT_FALSE(query_jobs(*store, std::nullopt, kAll).ok());
  exec("UPDATE jobs SET confidence = NULL, current_path = x'2f62' WHERE original_path = '/b'");  // a BLOB
  EXPECT_FALSE(query_jobs(*store, std::nullopt, kAll).ok());
}

TEST_F(QueriesTest, KnownFileRules) {
  // Job 1 skipped at /in/skipped.pdf, job 2 renamed to /out/done.pdf, job 3
  // without identity at /in/Plain.pdf, a conversion's file with identity cv.
  exec(
      "INSERT INTO jobs (id, file_id, original_path, current_path, status) VALUES "
      "(1, 'sk', '/in/skipped.pdf', '/in/skipped.pdf', 'skipped'), "
      "(2, 'rn', '/in/x.pdf', '/out/done.pdf', 'renamed'), "
      "(3, NULL, '/in/Plain.pdf', '/in/Plain.pdf', 'review'), "
      "(4, 'ac', '/in/\xc3\x84.pdf', '/in/\xc3\x84.pdf', 'failed')");
  exec(
      "INSERT INTO conversion_files (job_id, role, path, file_id) VALUES (2, 'output', '/out/done.docx', "
      "'cv')");
  struct Case {
    std::optional<std::string> file_id;
    const char* path;
    bool known;
  } cases[] = {
      {"sk", "/in/elsewhere.pdf", false},  // finished elsewhere: a new copy of the file
      {"sk", "/IN/SKIPPED.pdf", true},     // still in its place, ASCII case ignored
      {"rn", "/in/anywhere.pdf", true},    // renamed: known wherever it is
      {"cv", "/in/new.pdf", true},         // recorded by a conversion
      {"other", "/in/Plain.pdf", false},   // an identity is never matched by path alone
      {"ac", "/in/\xc3\xa4.pdf", false},   // only A-Z fold
      {std::nullopt, "/in/plain.PDF", true},
      {std::nullopt, "/OUT/done.docx", true},
      {std::nullopt, "/in/unknown.pdf", false},
  };
  for (const auto& c : cases) {
    auto known = is_known_file(*store, c.file_id, c.path);
    ASSERT_TRUE(known.ok()) << known.error().display();
    EXPECT_EQ(*known, c.known) << c.file_id.value_or("(none)") << " " << c.path;
  }
}

TEST_F(QueriesTest, PurgeDeletesOnlyFinishedJobsOlderThanTheLimit) {
  auto add = [&](int id, const char* status, const char* age) {
    exec("INSERT INTO jobs (id, original_path, current_path, status, updated_at) VALUES (" +
         std::to_string(id) + ", '/a', '/a', '" + status + "', strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '" +
         age + "'))");
  };
  add(1, "failed", "-31 days");
  add(2, "review", "-365 days");
  add(3, "renamed", "-29 days");
  add(4, "odd text", "-40 days");
  add(5, "processing", "-400 days");
  add(6, "renaming", "-400 days");
  add(7, "undone", "-31 days");
  exec("INSERT INTO conversion_files (job_id, role, path) VALUES (7, 'original', '/x')");

  auto kept = purge_history(*store, 0);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 7);
  // A boundary before year 0 is no time at all: nothing is older than it.
  auto forever = purge_history(*store, std::numeric_limits<uint32_t>::max());
  ASSERT_TRUE(forever.ok()) << forever.error().display();
  EXPECT_EQ(*forever, 0);

  auto purged = purge_history(*store, 30);
  ASSERT_TRUE(purged.ok()) << purged.error().display();
  EXPECT_EQ(*purged, 3);
  EXPECT_EQ(text("SELECT group_concat(id) FROM (SELECT id FROM jobs ORDER BY id)"), "2,3,5,6");
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversion_files"), 0);
}

}  // namespace
}  // namespace tarnel::store
