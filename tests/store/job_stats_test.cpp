// The job counters: which statuses count where (unknown texts only in the
// total), and which converted job names the last automatic conversion.
#include "store/job_stats.h"

#include <gtest/gtest.h>

#include <sstream>

#include "store_fixture.h"

namespace tarnel::store {
namespace {

using JobStatsTest = test::StoreTest;

TEST_F(JobStatsTest, AnEmptyTableCountsNothing) {
  auto stats = query_job_stats(*store);
  ASSERT_TRUE(stats.ok()) << stats.error().display();
  EXPECT_EQ(*stats, JobStats{});
}

TEST_F(JobStatsTest, EachStatusCountsInItsCounter) {
  struct Case {
    const char* statuses;  // one job per word
    JobStats expected;
  };
  const std::vector<Case> cases = {
      {"processing renaming", {0, 0, 0, 0, 0, std::nullopt}},
      {"renamed renamed review", {3, 2, 1, 0, 0, std::nullopt}},
      {"skipped rejected undone", {3, 0, 0, 3, 0, std::nullopt}},
      {"failed", {1, 0, 0, 0, 1, std::nullopt}},
      // Reads as failed elsewhere, but only the total counts it.
      {"archived Failed", {2, 0, 0, 0, 0, std::nullopt}},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM jobs");
    std::istringstream words(c.statuses);
    for (std::string status; words >> status;) {
      exec("INSERT INTO jobs (original_path, current_path, status) VALUES ('/a', '/a', '" + status + "')");
    }
    auto stats = query_job_stats(*store);
    ASSERT_TRUE(stats.ok()) << stats.error().display();
    EXPECT_EQ(*stats, c.expected) << c.statuses;
  }
}

// A conversion on request renamed nothing: it counts among the processed
// jobs, not the renamed ones; a file renamed and converted by the rules, or
// approved, is renamed.
TEST_F(JobStatsTest, AConversionOnRequestIsNotCountedAsRenamed) {
  struct Case {
    const char* rows;  // (status, convert_format, details)
    int64_t total, renamed;
  };
  const std::vector<Case> cases = {
      {R"(('renamed', 'pdf', '{"method":"convert"}'))", 1, 0},
      {R"(('renamed', 'pdf', '{"method":"rules"}'), ('renamed', NULL, '{"method":"approved"}'))", 2, 2},
      {R"(('renamed', 'pdf', '{"method":"convert"}'), ('renamed', 'xlsx', '{"method":"convert"}'),
          ('renamed', NULL, NULL), ('undone', 'pdf', '{"method":"convert"}'))",
       4, 1},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM jobs");
    exec(
        std::string(
            "INSERT INTO jobs (status, convert_format, details, original_path, current_path) SELECT column1, "
            "column2, column3, '/a', '/a' FROM (VALUES ") +
        c.rows + ")");
    auto stats = query_job_stats(*store);
    ASSERT_TRUE(stats.ok()) << stats.error().display();
    EXPECT_EQ(stats->total, c.total) << c.rows;
    EXPECT_EQ(stats->renamed, c.renamed) << c.rows;
  }
}

TEST_F(JobStatsTest, TheLastAutomaticConversionIsTheHighestRenamedRulesJobWithAFormat) {
  struct Case {
    const char* rows;  // (id, status, convert_format, details) values
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {R"((1, 'renamed', 'pdf', '{"method":"rules"}'))", "pdf"},
      // The highest id wins, not the latest change.
      {R"((1, 'renamed', 'pdf', '{"method":"rules"}'), (2, 'renamed', 'xlsx', '{"method":"rules"}'))",
       "xlsx"},
      {R"((2, 'renamed', 'pdf', '{"method":"rules","x":1}'), (1, 'renamed', 'xlsx', '{"method":"rules"}'))",
       "pdf"},
      // A conversion on request, a job now in another status, no format.
      {R"((1, 'renamed', 'pdf', '{"method":"convert"}'), (2, 'undone', 'png', '{"method":"rules"}'),
          (3, 'renamed', NULL, '{"method":"rules"}'))",
       std::nullopt},
      // LIKE ignores ASCII case; a blank after the colon is another text.
      {R"((1, 'renamed', 'docx', '{"METHOD":"Rules"}'))", "docx"},
      {R"((1, 'renamed', 'docx', '{"method": "rules"}'))", std::nullopt},
      {R"((1, 'renamed', 'docx', NULL))", std::nullopt},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM jobs");
    exec(std::string("INSERT INTO jobs (id, status, convert_format, details, original_path, current_path) "
                     "SELECT column1, column2, column3, column4, '/a', '/a' FROM (VALUES ") +
         c.rows + ")");
    auto stats = query_job_stats(*store);
    ASSERT_TRUE(stats.ok()) << stats.error().display();
    EXPECT_EQ(stats->last_auto_convert, c.expected) << c.rows;
  }
}

TEST_F(JobStatsTest, AFormatStoredAsBytesIsADatabaseError) {
  exec(R"(INSERT INTO jobs (status, convert_format, details, original_path, current_path)
          VALUES ('renamed', X'70', '{"method":"rules"}', '/a', '/a'))");
  auto stats = query_job_stats(*store);
  ASSERT_FALSE(stats.ok());
  EXPECT_EQ(stats.error().kind(), AppError::Kind::Db);
}

}  // namespace
}  // namespace tarnel::store
