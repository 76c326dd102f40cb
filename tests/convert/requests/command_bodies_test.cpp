// The conversion command bodies: the format read first, the job looked up
// only for its path.
#include "convert/command_bodies.h"

#include <gtest/gtest.h>

#include "request_fixture.h"

namespace tarnel::convert::testing {
namespace {

namespace fs = std::filesystem;
using store::JobStatus;

using CommandBodies = RequestTest;

TEST_F(CommandBodies, ConvertFilesReadsTheFormatFirst) {
  make_png(docs_ / "a.png", 4, 4);
  const std::vector<std::string> none;
  const std::vector<std::string> missing = {(docs_ / "gone.png").string()};
  // The path names no file, yet the expected message is about the format: "gif" is turned down
  // before the path matters.
  auto gif = run_convert_files(*store_, missing, "gif");
  ASSERT_FALSE(gif.ok());
  EXPECT_EQ(gif.error().message(), "This file can't be converted to that format.");
  // With a format that is accepted, the empty list is what gets refused, so no path is needed to
  // reach this message.
  auto empty = run_convert_files(*store_, none, "pdf");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "Choose a file to convert.");

  const std::vector<std::string> one = {(docs_ / "a.png").string()};
  // "jpeg" is accepted as a spelling of the jpg target, and the output takes the short extension:
  // a.png becomes a.jpg.
  auto done = run_convert_files(*store_, one, "jpeg");
  ASSERT_TRUE(done.ok()) << done.error().display();
  EXPECT_EQ(done->outputs, std::vector<std::string>{"a.jpg"});
}

TEST_F(CommandBodies, ConvertJobUsesTheJobsFileAndLeavesTheJobAlone) {
  make_png(docs_ / "scan.png", 4, 4);
  auto id = store::insert_job(*store_, std::nullopt, docs_ / "scan.png", store::FileFacts{});
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(store::set_job_status(*store_, *id, JobStatus::Renamed, std::string("Renamed.")).ok());
  // No file is ever created at moved.png, so this job is found but its path leads nowhere.
  auto moved_id = store::insert_job(*store_, std::nullopt, docs_ / "moved.png", store::FileFacts{});
  ASSERT_TRUE(moved_id.ok());
  ASSERT_TRUE(store::set_job_status(*store_, *moved_id, JobStatus::Renamed, std::nullopt).ok());

  struct Case {
    int64_t id;
    std::string format;
    AppError::Kind kind;
    std::string message;
  };
  // The unknown id 999999 appears twice to pin the order: with "png" the lookup fails as NotFound,
  // with "gif" the format fails first as Invalid.
  const std::vector<Case> refusals = {
      {999999, "png", AppError::Kind::NotFound, "job 999999"},
      {999999, "gif", AppError::Kind::Invalid, "This file can't be converted to that format."},
      {*moved_id, "jpg", AppError::Kind::Invalid, "The file is no longer at its last known location."},
  };
  for (const auto& c : refusals) {
    auto r = run_convert_job(*store_, c.id, c.format);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // Still the two jobs inserted above: a refused conversion records none of its own.
  EXPECT_EQ(jobs().size(), 2u);

  auto r = run_convert_job(*store_, *id, "tif");
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_NE(r->job_id, *id);
  EXPECT_EQ(r->outputs, std::vector<std::string>{"scan.tiff"});
  // The source job and the conversion's job both end as Renamed, so the reason and the path tell
  // them apart. The moved job matches neither branch.
  for (const store::Job& job : jobs()) {
    if (job.id == *id) {
      EXPECT_EQ(job.status, JobStatus::Renamed);
      EXPECT_EQ(job.reason, "Renamed.");
      // Converting a job's file leaves no target format on that job; the conversion is recorded
      // under its own id.
      EXPECT_EQ(job.convert_format, std::nullopt);
    } else if (job.id == *r->job_id) {
      EXPECT_EQ(job.status, JobStatus::Renamed);
      EXPECT_EQ(job.reason, "Converted.");
      // The new job points at the output, not at the scan.png it was made from.
      EXPECT_EQ(job.current_path, (docs_ / "scan.tiff").string());
    }
  }
}

}  // namespace
}  // namespace tarnel::convert::testing
