// The conditional reason change that the assistant's notes are written with:
// it applies only while the job still has the status the action gave it, so a
// later action of another actor keeps its own reason.
#include <gtest/gtest.h>

#include <regex>

#include "job_fixture.h"
#include "pipeline/job_claim.h"

namespace tarnel::pipeline::test {
namespace {

using store::JobStatus;

class JobNoteTest : public JobTest {};

TEST_F(JobNoteTest, ReasonChangesOnlyInTheExpectedStatus) {
  struct Case {
    const char* stored;
    JobStatus expected;
    bool written;
  };
  const Case cases[] = {
      {"renamed", JobStatus::Renamed, true},
      {"undone", JobStatus::Undone, true},
      {"rejected", JobStatus::Rejected, true},
      {"undone", JobStatus::Renamed, false},    // the desktop undid the approval in between
      {"renaming", JobStatus::Renamed, false},  // another actor's move is under way
      {"review", JobStatus::Rejected, false},
      {"Renamed", JobStatus::Renamed, false},  // status texts are exact
  };
  tarnel::test::write_file(docs / "a.pdf", "x");
  for (const auto& c : cases) {
    const int64_t id = new_job(docs / "a.pdf");
    exec("UPDATE jobs SET status = '" + std::string(c.stored) +
         "', reason = 'theirs', updated_at = 'old' WHERE id = " + std::to_string(id));
    // A quote in the note is bound, never spliced into the statement.
    auto r = set_job_reason_if(*db, id, c.expected, "It's mine.");
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(*r, c.written) << c.stored;
    EXPECT_EQ(status(id), c.stored);
    EXPECT_EQ(column(id, "reason"), c.written ? "It's mine." : "theirs") << c.stored;
    if (c.written)
      EXPECT_TRUE(
          std::regex_match(*column(id, "updated_at"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    else
      EXPECT_EQ(column(id, "updated_at"), "old");
  }
  auto none = set_job_reason_if(*db, 999, JobStatus::Renamed, "x");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace tarnel::pipeline::test
