// Reading jobs back: order and limit, status filters, the visitor, the row
// reader (strict on types, repairing text that is not UTF-8), the known-file
// rules and the history purge by age.
#include "store/job_queries.h"

#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "store/conversion_files.h"
#include "store/job_stats.h"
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

  // The visitor gets the same rows one at a time and ends the read early.
  std::vector<int64_t> visited;
  auto walked = visit_newest_jobs(*store, kAll, [&](const Job& job) {
    visited.push_back(job.id);
    return visited.size() < 3;
  });
  ASSERT_TRUE(walked.ok()) << walked.error().display();
  EXPECT_EQ(visited, (std::vector<int64_t>{5, 4, 3}));
  visited.clear();
  ASSERT_TRUE(visit_newest_jobs(*store, 2, [&](const Job& job) {
                visited.push_back(job.id);
                return true;
              }).ok());
  EXPECT_EQ(visited, (std::vector<int64_t>{5, 4}));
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

// Another writer can store bytes that are not UTF-8 in any text column. The
// row still reads, with U+FFFD in their place, so lists never fail as a
// whole; a damaged path or name marks the job, and the read of one job
// before acting on its file refuses it.
TEST_F(QueriesTest, TextThatIsNotUtf8ReadsRepairedAndAPathSoDamagedIsNeverActedOn) {
  struct Case {
    const char* column;
    bool is_path;
  } cases[] = {
      {"file_id", false},     {"original_path", true},   {"current_path", true},
      {"target_path", true},  {"proposed_name", true},   {"status", false},
      {"reason", false},      {"file_kind", false},      {"doc_type", false},
      {"details", false},     {"created_at", false},     {"updated_at", false},
      {"proposed_dir", true}, {"convert_format", false}, {"conversion_files.path", true},
  };
  exec(
      "INSERT INTO jobs (id, original_path, current_path, status) VALUES (1, '/in/good.pdf', "
      "'/in/good.pdf', 'renamed')");
  const std::string bad = "'/in/bad' || CAST(X'FF' AS TEXT) || '.pdf'";
  int64_t id = 1;
  for (const auto& c : cases) {
    ++id;
    exec(
        fmt::format("INSERT INTO jobs (id, original_path, current_path, status) VALUES ({0}, '/in/{0}.pdf', "
                    "'/in/{0}.pdf', 'renamed')",
                    id));
    if (std::string_view(c.column) == "conversion_files.path")
      exec(fmt::format("INSERT INTO conversion_files (job_id, role, path) VALUES ({}, 'original', {})", id,
                       bad));
    else
      exec(fmt::format("UPDATE jobs SET {} = {} WHERE id = {}", c.column, bad, id));
  }

  auto jobs = query_jobs(*store, std::nullopt, kAll);
  ASSERT_TRUE(jobs.ok()) << jobs.error().display();
  ASSERT_EQ(jobs->size(), std::size(cases) + 1);
  // Newest first: job `n` stands at size - n.
  const auto job_with = [&](int64_t n) -> const Job& {
    return (*jobs)[jobs->size() - static_cast<size_t>(n)];
  };
  EXPECT_FALSE(job_with(1).paths_repaired);
  EXPECT_TRUE(load_job(*store, 1).ok());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const int64_t job_id = static_cast<int64_t>(i) + 2;
    const Job& job = job_with(job_id);
    ASSERT_EQ(job.id, job_id);
    EXPECT_EQ(job.paths_repaired, c.is_path) << c.column;
    auto loaded = load_job(*store, job_id);
    EXPECT_EQ(loaded.ok(), !c.is_path) << c.column;
    if (!loaded.ok()) {
      EXPECT_EQ(loaded.error().display(),
                fmt::format("database error: the path stored for job {} is not valid UTF-8, so its file is "
                            "left alone",
                            job_id));
    }
  }
  const Job& damaged = job_with(4);  // its current path
  EXPECT_EQ(damaged.current_path, "/in/bad\uFFFD.pdf");
  EXPECT_EQ(damaged.current_name, "bad\uFFFD.pdf");
  EXPECT_EQ(damaged.original_path, "/in/4.pdf");
  EXPECT_EQ(job_with(8).reason, "/in/bad\uFFFD.pdf");

  size_t visited = 0;
  ASSERT_TRUE(visit_newest_jobs(*store, kAll, [&](const Job&) { return ++visited > 0; }).ok());
  EXPECT_EQ(visited, std::size(cases) + 1);
  // The counters read the newest automatic conversion's format.
  exec("UPDATE jobs SET details = '{\"method\":\"rules\"}' WHERE convert_format IS NOT NULL");
  auto stats = query_job_stats(*store);
  ASSERT_TRUE(stats.ok()) << stats.error().display();
  EXPECT_EQ(stats->last_auto_convert, "/in/bad\uFFFD.pdf");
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
  // Job 5 is being put back to /in/back.pdf by an undo across file systems
  // (its file there is a copy: a new identity, the source's size and time).
  exec(
      "INSERT INTO jobs (id, file_id, original_path, current_path, status) VALUES "
      "(5, 'un', '/in/back.pdf', '/stick/Back.pdf', 'renaming')");
  exec(
      "INSERT INTO moves (job_id, purpose, from_path, to_path, file_id, size, modified_ns) VALUES "
      "(5, 'undo', '/stick/Back.pdf', '/in/back.pdf', 'un', 7, 42)");
  struct Case {
    std::optional<std::string> file_id;
    const char* path;
    bool known;
    int64_t size = 1;
    int64_t modified_ns = 1;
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
      {"copy", "/in/Back.pdf", true, 7, 42},  // the undo's copy, from its first byte
      {"un", "/in/back.pdf", true, 9, 9},     // the same file, moved on one file system
      {std::nullopt, "/in/back.pdf", true, 7, 42},
      {"copy", "/in/back.pdf", false, 8, 42},   // another file that took the place
      {"copy", "/in/other.pdf", false, 7, 42},  // the move goes elsewhere
  };
  for (const auto& c : cases) {
    auto known = is_known_file(*store, FileFacts{c.file_id, c.size, c.modified_ns}, c.path);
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
