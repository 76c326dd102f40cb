// Job rows: insertion, each update's effect on the row, the conversion
// clean-up as one transaction, and paths that can't be stored.
#include "store/jobs.h"

#include <gtest/gtest.h>

#include "platform/file_identity.h"
#include "store/conversion_files.h"
#include "store_fixture.h"

namespace tarnel::store {
namespace {

namespace fs = std::filesystem;
using JobsTest = test::StoreTest;

// The loop sends each listed status through its text and back. Parsing has no separate result for
// an unknown text: it yields Failed, so a parsed Failed does not prove that the row holds
// "failed".
TEST(JobStatusText, ParsesOnlyTheExactLowerCaseTexts) {
  for (JobStatus s : {JobStatus::Processing, JobStatus::Renaming, JobStatus::Renamed, JobStatus::Review,
                      JobStatus::Skipped, JobStatus::Failed, JobStatus::Rejected, JobStatus::Undone}) {
    EXPECT_EQ(parse_job_status(job_status_text(s)), s) << job_status_text(s);
  }
  EXPECT_EQ(job_status_text(JobStatus::Review), "review");
  // Matching is exact: neither case nor the trailing blank in "renamed " is forgiven, and an empty
  // text reads as Failed too.
  for (const char* text : {"Review", "RENAMED", "", "renamed "})
    EXPECT_EQ(parse_job_status(text), JobStatus::Failed);
}

TEST_F(JobsTest, InsertWritesAProcessingRow) {
  auto first = insert_job(*store, std::nullopt, "/in/a.pdf", {std::nullopt, 10, 20});
  ASSERT_TRUE(first.ok()) << first.error().display();
  // The two columns that may be NULL are read one by one, because in SQL joining NULL with ||
  // makes the whole text NULL.
  EXPECT_EQ(text("SELECT folder_id FROM jobs WHERE id = " + std::to_string(*first)), std::nullopt);
  EXPECT_EQ(text("SELECT file_id FROM jobs WHERE id = " + std::to_string(*first)), std::nullopt);
  EXPECT_EQ(text("SELECT status || '|' || original_path || '|' || current_path || '|' || size || '|' || "
                 "modified_ns FROM jobs"),
            "processing|/in/a.pdf|/in/a.pdf|10|20");
  // In LIKE each underscore stands for exactly one character, so the pattern fixes the
  // 20-character UTC form. That form has a fixed width, so comparing two times as text also orders
  // them by time.
  EXPECT_EQ(count("SELECT created_at = updated_at AND updated_at LIKE '____-__-__T__:__:__Z' FROM jobs"), 1);

  exec("INSERT INTO watched_folders (id, path) VALUES (3, '/in')");
  auto second = insert_job(*store, 3, "/in/b.pdf", {"dev:1:2:ino:3", 1, 2});
  ASSERT_TRUE(second.ok());
  // With no other rows in the table, SQLite gives the new row the highest id plus one.
  EXPECT_EQ(*second, *first + 1);
  EXPECT_EQ(text("SELECT folder_id || ' ' || file_id FROM jobs WHERE id = " + std::to_string(*second)),
            "3 dev:1:2:ino:3");
}

TEST_F(JobsTest, PathsThatAreNotUtf8AreRefusedAndNothingIsWritten) {
  // The byte FF never occurs in UTF-8. The hex escape ends before the dot, since a dot is no hex
  // digit.
  auto bad = insert_job(*store, std::nullopt, "/in/bad\xff.pdf", {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), AppError::Kind::Db);
  EXPECT_NE(bad.error().display().find("not valid UTF-8"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 0);

  auto id = *insert_job(*store, std::nullopt, "/in/a.pdf", {});
  // C3 opens a two-byte sequence and needs a byte from 80 to BF next, but "(" is 28. In the
  // following call 80 is such a continuation byte with no lead byte before it.
  EXPECT_FALSE(set_job_status_and_path(*store, id, JobStatus::Renamed, "/out/\xc3(.pdf", std::nullopt).ok());
  EXPECT_FALSE(set_job_target_path(*store, id, "/out/\x80").ok());
  JobOutcome outcome;
  // The proposed folder is a path too, so a bad byte refuses the whole save, whereas the same
  // damage in a reason or in the details is repaired and written.
  outcome.proposed_dir = "/out/\xfe";
  EXPECT_FALSE(save_job_analysis(*store, id, JobStatus::Review, outcome).ok());
  // The row still reads as the insert left it. The status that came with a refused path was not
  // written either, so a refusal is never half applied.
  EXPECT_EQ(text("SELECT status || current_path || ifnull(target_path, '-') FROM jobs"),
            "processing/in/a.pdf-");
}

TEST_F(JobsTest, SaveAnalysisWritesEveryMemberAndCompactDetails) {
  auto id = *insert_job(*store, std::nullopt, "/in/a.pdf", {});
  JobOutcome outcome;
  outcome.reason = "Looks like an invoice";
  outcome.file_kind = "PDF";
  outcome.doc_type = "Invoice";
  // Widening the float gives about 0.850000024, not the double 0.85, which is why the stored value
  // is compared within 1e-6 below.
  outcome.confidence = static_cast<double>(0.85f);
  outcome.details =
      nlohmann::json{{"fields", {{"vendor", "Acme"}}}, {"concerns", nlohmann::json::array({"x"})}};
  outcome.proposed_name = "Acme Invoice.pdf";
  outcome.proposed_dir = "/docs/Acme";
  ASSERT_TRUE(save_job_analysis(*store, id, JobStatus::Review, outcome).ok());
  EXPECT_EQ(
      text("SELECT status || '|' || reason || '|' || file_kind || '|' || doc_type || '|' || proposed_name || "
           "'|' || proposed_dir FROM jobs"),
      "review|Looks like an invoice|PDF|Invoice|Acme Invoice.pdf|/docs/Acme");
  // The json object keeps its keys sorted, so "concerns" comes first although it was given second.
  // The text has no blanks, and the job counters depend on that: they look for the method as text,
  // and a blank after the colon would not match.
  EXPECT_EQ(text("SELECT details FROM jobs"), R"({"concerns":["x"],"fields":{"vendor":"Acme"}})");
  EXPECT_EQ(count("SELECT typeof(confidence) = 'real' AND abs(confidence - 0.85) < 1e-6 FROM jobs"), 1);

  // An empty outcome clears every member; a reason quoting a file name that
  // is not UTF-8 is kept readable instead of failing the write.
  JobOutcome empty;
  empty.reason = "Couldn't read \xff.pdf";
  ASSERT_TRUE(save_job_analysis(*store, id, JobStatus::Failed, empty).ok());
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM jobs WHERE details IS NULL AND confidence IS NULL AND file_kind IS NULL "
            "AND proposed_dir IS NULL AND status = 'failed'"),
      1);
  // The single byte FF becomes U+FFFD, which takes the three bytes EF BF BD. The rest of the
  // reason is unchanged.
  EXPECT_EQ(text("SELECT reason FROM jobs"), "Couldn't read \xef\xbf\xbd.pdf");

  // Details holding invalid UTF-8 are written with replacement characters.
  JobOutcome odd;
  // A json string accepts any bytes and checks them only when dumped, where the default is to
  // throw. Writing such details therefore needs the replacing mode.
  odd.details = nlohmann::json{{"text", std::string("a\xff")}};
  ASSERT_TRUE(save_job_analysis(*store, id, JobStatus::Review, odd).ok());
  EXPECT_EQ(text("SELECT details FROM jobs"), "{\"text\":\"a\xef\xbf\xbd\"}");
}

TEST_F(JobsTest, UpdatesSetTheirColumnsAndRefreshUpdatedAt) {
  auto id = *insert_job(*store, std::nullopt, "/in/a.pdf", {"old-id", 1, 1});
  std::string where = " FROM jobs WHERE id = " + std::to_string(id);
  // Stored times count whole seconds, so an update right after the insert could leave the same
  // text. Moving the time back to 2000 first makes a refresh visible.
  auto age = [&] { exec("UPDATE jobs SET updated_at = '2000-01-01T00:00:00Z'"); };

  age();
  ASSERT_TRUE(set_job_status(*store, id, JobStatus::Review, std::nullopt).ok());
  EXPECT_EQ(text("SELECT status || ifnull(reason, '-')" + where), "review-");
  EXPECT_EQ(count("SELECT updated_at > '2000-01-01T00:00:00Z'" + where), 1);

  ASSERT_TRUE(set_job_target_path(*store, id, "/out/b.pdf").ok());
  EXPECT_EQ(text("SELECT target_path" + where), "/out/b.pdf");

  age();
  ASSERT_TRUE(set_job_status_and_path(*store, id, JobStatus::Undone, "/in/c.pdf", "Undone").ok());
  // The expected text shows what changed: the status, the current path and the reason are new, the
  // target path set just before is NULL again, and the original path is kept.
  EXPECT_EQ(
      text("SELECT status || current_path || ifnull(target_path, '-') || reason || original_path" + where),
      "undone/in/c.pdf-Undone/in/a.pdf");
  EXPECT_EQ(count("SELECT updated_at > '2000-01-01T00:00:00Z'" + where), 1);

  // The previous update cleared the target, so one is set again. Otherwise the check after
  // set_job_converting could not show that this call clears it as well.
  ASSERT_TRUE(set_job_target_path(*store, id, "/out/d.pdf").ok());
  ASSERT_TRUE(set_job_converting(*store, id, "docx").ok());
  EXPECT_EQ(text("SELECT status || convert_format || ifnull(target_path, '-')" + where), "renamingdocx-");

  ASSERT_TRUE(set_job_file_id(*store, id, std::nullopt).ok());
  EXPECT_EQ(text("SELECT file_id" + where), std::nullopt);

  // An id without a row is no error.
  EXPECT_TRUE(set_job_status(*store, 999, JobStatus::Failed, "x").ok());
  EXPECT_TRUE(delete_job(*store, 999).ok());
}

TEST_F(JobsTest, MarkRenamedRecordsTheIdentityOfTheFileNowThere) {
  // The file has to exist on disk, because mark_job_renamed takes the identity from the file at
  // the new path, replacing "old-id" from the insert.
  tarnel::test::write_file(dir / "new.pdf", "x");
  auto id = *insert_job(*store, std::nullopt, "/in/a.pdf", {"old-id", 1, 1});
  ASSERT_TRUE(set_job_target_path(*store, id, dir / "new.pdf").ok());
  ASSERT_TRUE(mark_job_renamed(*store, id, dir / "new.pdf", std::nullopt).ok());
  std::string where = " FROM jobs WHERE id = " + std::to_string(id);
  EXPECT_EQ(text("SELECT status || ifnull(target_path, '-') || current_path" + where),
            "renamed-" + (dir / "new.pdf").string());
  EXPECT_EQ(text("SELECT file_id" + where), platform::file_identity(dir / "new.pdf"));

  // No file exists at this path, so no identity can be read. The call still succeeds and stores
  // NULL rather than keep the identity of new.pdf, which would tie the job to a file at another
  // path.
  ASSERT_TRUE(mark_job_renamed(*store, id, dir / "gone.pdf", "moved").ok());
  EXPECT_EQ(text("SELECT file_id" + where), std::nullopt);
  EXPECT_EQ(text("SELECT current_path || reason" + where), (dir / "gone.pdf").string() + "moved");
}

TEST_F(JobsTest, ClearConversionForgetsOnlyThisJobsFiles) {
  auto a = *insert_job(*store, std::nullopt, "/in/a.pdf", {});
  auto b = *insert_job(*store, std::nullopt, "/in/b.pdf", {});
  ASSERT_TRUE(set_job_converting(*store, a, "pdf").ok());
  // The target is set after set_job_converting, which clears it. In the other order the target
  // would already be NULL and its clearing below would go unchecked.
  ASSERT_TRUE(set_job_target_path(*store, a, "/in/a.docx").ok());
  ASSERT_TRUE(
      insert_conversion_file(*store, a, ConversionRole::Output, "/in/a.docx", std::nullopt, std::nullopt)
          .ok());
  ASSERT_TRUE(
      insert_conversion_file(*store, b, ConversionRole::Output, "/in/b.docx", std::nullopt, std::nullopt)
          .ok());

  ASSERT_TRUE(clear_job_conversion(*store, a).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversion_files WHERE job_id = " + std::to_string(a)), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversion_files WHERE job_id = " + std::to_string(b)), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE convert_format IS NULL AND target_path IS NULL AND id = " +
                  std::to_string(a)),
            1);
}

// When the update of the job fails, the deletion of its files is undone with
// it: the job never claims a conversion whose files are forgotten.
TEST_F(JobsTest, ClearConversionIsOneTransaction) {
  auto a = *insert_job(*store, std::nullopt, "/in/a.pdf", {});
  ASSERT_TRUE(set_job_converting(*store, a, "pdf").ok());
  ASSERT_TRUE(
      insert_conversion_file(*store, a, ConversionRole::Original, "/in/a.pdf", std::nullopt, "/in/a.pdf")
          .ok());
  // The trigger is created after the setup, since set_job_converting updates jobs too.
  // RAISE(ABORT) undoes only the failing statement and leaves an open transaction open, so
  // bringing back the deleted rows takes an explicit rollback.
  exec("CREATE TRIGGER block BEFORE UPDATE ON jobs BEGIN SELECT RAISE(ABORT, 'blocked'); END");

  auto r = clear_job_conversion(*store, a);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "database error: blocked");
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversion_files"), 1);
  EXPECT_EQ(text("SELECT convert_format FROM jobs"), "pdf");
  // The connection is usable again afterwards, with no transaction left open.
  EXPECT_FALSE(store->lock()->in_transaction());
  exec("DROP TRIGGER block");
  EXPECT_TRUE(clear_job_conversion(*store, a).ok());
}

// The worker's conditional fail and reset apply only from the statuses they
// are given; a reset forgets the proposal and the conversion with its rows.
TEST_F(JobsTest, FailAndResetApplyOnlyFromTheGivenStatuses) {
  const JobStatus retry[] = {JobStatus::Review, JobStatus::Failed};
  struct Case {
    const char* stored;
    bool applies;
  };
  const Case cases[] = {{"review", true}, {"failed", true}, {"renaming", false}, {"undone", false}};
  for (const auto& c : cases) {
    auto id = *insert_job(*store, std::nullopt, "/in/a.pdf", {"old", 1, 1});
    const std::string where = " FROM jobs WHERE id = " + std::to_string(id);
    // Plain SQL puts the row into any status with every field filled, so both a full reset and an
    // untouched row can be told apart below.
    exec("UPDATE jobs SET status = '" + std::string(c.stored) +
         "', reason = 'theirs', proposed_name = 'p.pdf', convert_format = 'pdf', target_path = '/t' WHERE id "
         "= " +
         std::to_string(id));
    ASSERT_TRUE(
        insert_conversion_file(*store, id, ConversionRole::Output, "/in/a.docx", std::nullopt, std::nullopt)
            .ok());

    // The reset below runs on the same row. Where this call applies it leaves "failed", which is
    // also in the retry list, so the reset applies too. Where it does not, the result is a success
    // holding false, not an error.
    auto failed = fail_job_if(*store, id, retry, "The file no longer exists.");
    ASSERT_TRUE(failed.ok()) << failed.error().display();
    EXPECT_EQ(*failed, c.applies) << c.stored;
    EXPECT_EQ(text("SELECT status || reason" + where),
              c.applies ? "failedThe file no longer exists." : std::string(c.stored) + "theirs");

    auto reset = reset_job_if(*store, id, retry, {"new", 5, 6});
    ASSERT_TRUE(reset.ok()) << reset.error().display();
    EXPECT_EQ(*reset, c.applies) << c.stored;
    // After a reset the four dashes are the cleared reason, name, format and target, followed by
    // the new identity, size 5 and time 6. A declined job such as "renaming" reads
    // "renaming|theirsp.pdfpdf/t|old11".
    EXPECT_EQ(text("SELECT status || '|' || ifnull(reason, '-') || ifnull(proposed_name, '-') || "
                   "ifnull(convert_format, '-') || ifnull(target_path, '-') || '|' || file_id || size || "
                   "modified_ns" +
                   where),
              c.applies ? "processing|----|new56" : std::string(c.stored) + "|theirsp.pdfpdf/t|old11");
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversion_files WHERE job_id = " + std::to_string(id)),
              c.applies ? 0 : 1);
  }
  // An id without a row gives false, the same answer as a status that is not listed, so a caller
  // can't tell the two apart from the result.
  EXPECT_FALSE(*reset_job_if(*store, 999, retry, {}));
  EXPECT_FALSE(*fail_job_if(*store, 999, retry, "x"));
}

// A reset whose deletion of the conversion rows fails leaves the job as it
// was: it never reads "processing" beside rows of a forgotten conversion.
TEST_F(JobsTest, ResetIsOneTransaction) {
  auto id = *insert_job(*store, std::nullopt, "/in/a.pdf", {"old", 1, 1});
  exec("UPDATE jobs SET status = 'failed', convert_format = 'pdf'");
  // The row is needed for the failure: the trigger fires once per deleted row, so with no
  // conversion file the reset would go through.
  ASSERT_TRUE(
      insert_conversion_file(*store, id, ConversionRole::Output, "/in/a.docx", std::nullopt, std::nullopt)
          .ok());
  exec("CREATE TRIGGER block BEFORE DELETE ON conversion_files BEGIN SELECT RAISE(ABORT, 'blocked'); END");
  const JobStatus retry[] = {JobStatus::Failed};
  auto r = reset_job_if(*store, id, retry, {"new", 5, 6});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "database error: blocked");
  EXPECT_EQ(text("SELECT status || convert_format || file_id FROM jobs"), "failedpdfold");
  // A transaction left open would make the next BEGIN on this connection fail.
  EXPECT_FALSE(store->lock()->in_transaction());
}

TEST_F(JobsTest, DeleteJobTakesItsConversionFiles) {
  auto a = *insert_job(*store, std::nullopt, "/in/a.pdf", {});
  ASSERT_TRUE(
      insert_conversion_file(*store, a, ConversionRole::Output, "/in/a.docx", std::nullopt, std::nullopt)
          .ok());
  ASSERT_TRUE(delete_job(*store, a).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversion_files"), 0);
}

TEST_F(JobsTest, ActivityListenerIsOptionalAndMayUseTheStore) {
  emit_activity_changed(*store);  // nothing registered: nothing happens
  int calls = 0;
  int64_t seen = -1;
  // The listener queries the database while it is being called, so emit_activity_changed must not
  // hold a lock that the query needs. It also captures locals by reference and must not be called
  // after they are gone.
  store->set_activity_listener([&] {
    ++calls;
    seen = count("SELECT COUNT(*) FROM jobs");
  });
  ASSERT_TRUE(insert_job(*store, std::nullopt, "/in/a.pdf", {}).ok());
  emit_activity_changed(*store);
  // One call after an insert and one emit shows that insert_job does not notify by itself: whoever
  // changes jobs has to emit afterwards.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace tarnel::store
