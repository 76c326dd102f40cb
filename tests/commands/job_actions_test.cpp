// The job actions: which jobs a retry offers the worker and when it is
// refused, the rejection and its event in every outcome, the reveal of a
// job's file, and the clearing of the finished history.
#include "commands/job_actions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "command_fixture.h"
#include "documents_dir.h"
#include "job_rows.h"
#include "opener_stub.h"
#include "store/job_queries.h"
#include "sync_faults.h"

namespace tarnel::commands::testing {
namespace {

namespace fs = std::filesystem;
using store::JobStatus;

// Runs the retry, reject, reveal and clear commands through call() and compares the answer, the
// job row left in the store, and what the command sent out. Messages for the worker collect in the
// engine's job channel, and queued() drains it to show what a retry offered. Lines for the page
// collect in host_, where events() filters them without clearing, so an event count covers the
// whole test so far. The rows come from add_job(), with real files under docs_ where the command
// looks at the disk.
class JobActionsTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    register_state();
  }
  std::string document(const std::string& name) {
    const fs::path path = docs_ / name;
    test::write_file(path, "Invoice 42\n");
    return path.string();
  }
  // A zero wait makes the receive give up as soon as the channel is empty, so the loop ends
  // instead of blocking. Draining also resets the channel: the next call sees just what was sent
  // after this one.
  std::vector<engine::FileJob> queued() {
    std::vector<engine::FileJob> out;
    while (auto job = engine_->job_sender->receive_for(std::chrono::milliseconds(0))) out.push_back(*job);
    return out;
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const std::string& line : host_.lines())
      if (line.starts_with("event")) out.push_back(line);
    return out;
  }
  store::Job job(int64_t id) { return store::load_job(*store_, id).value(); }

  test::DocumentsDir docs_;
};

TEST_F(JobActionsTest, RetryOffersOnlyRetryableJobsToTheWorker) {
  const std::string path = document("scan.pdf");
  struct Case {
    JobStatus status;
    bool accepted;
  };
  // The eight jobs share one existing file and one folder, so the status alone decides between the
  // answers. Processing, Renaming and Renamed are refused, the other five accepted.
  const std::vector<Case> cases = {
      {JobStatus::Review, true},    {JobStatus::Skipped, true},  {JobStatus::Failed, true},
      {JobStatus::Rejected, true},  {JobStatus::Undone, true},   {JobStatus::Processing, false},
      {JobStatus::Renaming, false}, {JobStatus::Renamed, false},
  };
  const int64_t folder = add_watched_folder(*store_, docs_.path().string());
  for (const Case& c : cases) {
    const int64_t id = add_job(*store_, {.original = path, .status = c.status, .folder_id = folder});
    const auto answer = call("retry_job", fmt::format(R"({{"id":{}}})", id));
    const auto messages = queued();
    if (c.accepted) {
      EXPECT_EQ(answer, ok("null")) << store::job_status_text(c.status);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].job_id, id);
      EXPECT_EQ(messages[0].folder_id, folder);
      EXPECT_EQ(messages[0].path, path);
      EXPECT_FALSE(messages[0].from_scan);
    } else {
      EXPECT_EQ(answer, error("This item cannot be retried right now.")) << store::job_status_text(c.status);
      EXPECT_TRUE(messages.empty());
    }
    // The row is the worker's to change, once it takes the message.
    EXPECT_EQ(job(id).status, c.status);
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(JobActionsTest, RetryRefusesAMissingJobOrFileAndAcceptsAConversionsJob) {
  const std::string kept = document("kept.pdf");
  const int64_t moved = add_job(*store_, {.original = document("moved.pdf"), .status = JobStatus::Failed});
  // Moved after the row was written, so the row still points to moved.pdf, which is gone by the
  // time of the retry.
  fs::rename(job(moved).current_path, docs_ / "elsewhere.pdf");
  const int64_t dangling =
      add_job(*store_, {.original = (docs_ / "link.pdf").string(), .status = JobStatus::Failed});
  // The link itself exists but its target was never created. A check that looked at the link
  // without following it would accept this job.
  fs::create_symlink(docs_ / "gone.pdf", docs_ / "link.pdf");
  // A conversion's job belongs to no folder here, and its details name the method. Neither keeps
  // it from being retried, and the message carries the missing folder on as an empty folder_id.
  const int64_t converted = add_job(
      *store_,
      {.original = kept, .status = JobStatus::Failed, .details = nlohmann::json{{"method", "convert"}}});

  EXPECT_EQ(call("retry_job", R"({"id":99})"), error("job 99"));
  for (int64_t id : {moved, dangling}) {
    EXPECT_EQ(call("retry_job", fmt::format(R"({{"id":{}}})", id)),
              error("The file no longer exists at its last known location."));
  }
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(call("retry_job", fmt::format(R"({{"id":{}}})", converted)), ok("null"));
  const auto messages = queued();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].folder_id, std::nullopt);
}

TEST_F(JobActionsTest, RetryIsBusyWhenTheQueueIsFullOrClosed) {
  const int64_t id = add_job(*store_, {.original = document("a.pdf"), .status = JobStatus::Failed});
  // No worker runs in these tests, so the messages stay where they are.
  for (size_t i = 0; i < engine::kJobChannelCapacity; ++i) {
    engine::FileJob filler;
    filler.path = "/waiting/" + std::to_string(i);
    ASSERT_EQ(engine_->job_sender->try_send(filler), engine::SendStatus::Sent);
  }
  const std::string retry = fmt::format(R"({{"id":{}}})", id);
  EXPECT_EQ(call("retry_job", retry), error("tarnel is busy; try again in a moment."));
  EXPECT_EQ(engine_->job_sender->size(), engine::kJobChannelCapacity);
  // Emptied before closing, so the second refusal comes from the closed channel and not from a
  // full one.
  queued();
  engine_->job_sender->close();
  EXPECT_EQ(call("retry_job", retry), error("tarnel is busy; try again in a moment."));
  EXPECT_EQ(job(id).status, JobStatus::Failed);
}

TEST_F(JobActionsTest, RejectKeepsTheNameAndTellsThePageInEveryOutcome) {
  const int64_t waiting = add_job(*store_, {.original = document("a.pdf"),
                                            .status = JobStatus::Review,
                                            .reason = std::string("Looks like Invoice")});
  const int64_t approved = add_job(
      *store_,
      {.original = document("b.pdf"), .status = JobStatus::Renamed, .reason = std::string("Renamed.")});

  EXPECT_EQ(call("reject_job", fmt::format(R"({{"id":{}}})", waiting)), ok("null"));
  EXPECT_EQ(job(waiting).status, JobStatus::Rejected);
  EXPECT_EQ(job(waiting).reason, "Suggestion rejected; original name kept.");

  // One answer serves both a job in another status and an id with no row, such as 404 below.
  const Answer gone = error("This item is no longer waiting for review.");
  EXPECT_EQ(call("reject_job", fmt::format(R"({{"id":{}}})", approved)), gone);
  EXPECT_EQ(job(approved).status, JobStatus::Renamed);
  EXPECT_EQ(job(approved).reason, "Renamed.");
  EXPECT_EQ(call("reject_job", R"({"id":404})"), gone);
  // One event for the rejection and one for each of the two refusals: the page is told even when
  // the answer is an error.
  EXPECT_EQ(events().size(), 3u);

  // Rejected, and then its word refused by a full disk: the rejection is
  // done, and answered so; the claim refused: the job waits in review, and
  // the answer says why, as the approval's does.
  const int64_t next = add_job(*store_, {.original = document("c.pdf"), .status = JobStatus::Review});
  {
    // With this second argument the status change still gets through and the job ends as rejected;
    // the same fault without it, further down, keeps the job in review. The block ends the fault
    // before the next row is added, which has to be written.
    tarnel::test::FailingSyncs failing(ENOSPC, 1);
    EXPECT_EQ(call("reject_job", fmt::format(R"({{"id":{}}})", next)), ok("null"));
  }
  EXPECT_EQ(job(next).status, JobStatus::Rejected);
  const int64_t last = add_job(*store_, {.original = document("d.pdf"), .status = JobStatus::Review});
  {
    tarnel::test::FailingSyncs failing(ENOSPC);
    EXPECT_EQ(call("reject_job", fmt::format(R"({{"id":{}}})", last)),
              error("The database could not be written because the disk of the data folder is full. The file "
                    "stays in review as it was; reject it again when there is space."));
  }
  EXPECT_EQ(job(last).status, JobStatus::Review);
}

TEST_F(JobActionsTest, RevealShowsTheFilesFolderOrSaysWhy) {
  const std::string path = document("Invoice 42.pdf");
  const int64_t there = add_job(*store_, {.original = path});
  const int64_t moved = add_job(*store_, {.original = (docs_ / "moved.pdf").string()});
  EXPECT_EQ(call("reveal_job", R"({"id":7})"), error("job 7"));
  EXPECT_EQ(call("reveal_job", fmt::format(R"({{"id":{}}})", moved)),
            error("The file is no longer at its last known location."));
  {
    test::OpenerStub opener;
    EXPECT_EQ(call("reveal_job", fmt::format(R"({{"id":{}}})", there)), ok("null"));
    // Without a file manager on the bus: the folder, never the document.
    EXPECT_EQ(opener.arguments(1), std::vector<std::string>{docs_.path().string()});
  }
  {
    // The program can't be started in this mode. The answer puts the command's own words first and
    // the reason of the failed start after them, program name included.
    test::OpenerStub opener(test::OpenerStub::Mode::CannotRun);
    EXPECT_EQ(call("reveal_job", fmt::format(R"({{"id":{}}})", there)),
              error("Could not open the file manager: Failed to execute child process “xdg-open” (Permission "
                    "denied)"));
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(JobActionsTest, ClearHistoryDeletesEveryFinishedJobWithItsConversionFiles) {
  const JobStatus all[] = {JobStatus::Processing, JobStatus::Renaming, JobStatus::Renamed,
                           JobStatus::Review,     JobStatus::Skipped,  JobStatus::Failed,
                           JobStatus::Rejected,   JobStatus::Undone};
  int64_t converted = 0;
  // Ids run from 1 in the order of the list, so id 1 is the Processing job and `converted` ends as
  // the id of the last one, Undone, which clearing deletes.
  for (JobStatus status : all) converted = add_job(*store_, {.original = "/docs/a.pdf", .status = status});
  {
    auto lock = store_->lock();
    ASSERT_TRUE(
        lock->exec(fmt::format("INSERT INTO conversion_files (job_id, path, role) VALUES ({}, "
                               "'/docs/a.docx', 'output'); UPDATE jobs SET status = 'Failed' WHERE id = 1",
                               converted))
            .ok());
  }
  // The first job now reads as failed through its unknown status text, and goes too.
  EXPECT_EQ(call("clear_history"), ok("6"));
  std::vector<JobStatus> left;
  const auto jobs = store::query_jobs(*store_, std::nullopt, 100).value();
  for (const auto& j : jobs) left.push_back(j.status);
  // Of the eight, six went: the altered first job, Renamed, Skipped, Failed, Rejected and Undone.
  // The job in review and the one in the middle of its rename stay, the later row first.
  EXPECT_EQ(left, (std::vector<JobStatus>{JobStatus::Review, JobStatus::Renaming}));
  {
    auto lock = store_->lock();
    auto stmt = lock->prepare("SELECT COUNT(*) FROM conversion_files");
    ASSERT_TRUE(stmt->step().value());
    // The conversion's file row hung on the Undone job and has to go with it, or it would point to
    // a job that no longer exists.
    EXPECT_EQ(stmt->column_int64(0).value(), 0);
  }
  // Nothing is left to delete, yet the command still answers with a count and sends its event,
  // which makes two.
  EXPECT_EQ(call("clear_history"), ok("0"));
  EXPECT_EQ(events().size(), 2u);
}

}  // namespace
}  // namespace tarnel::commands::testing
