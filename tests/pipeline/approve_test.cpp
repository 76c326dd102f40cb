// Approving review items on real files: the suggested name, the user's own
// name (which must stay one bare file name), keeping the format, every
// outcome of the rename step, approve all at a threshold, approve and trust,
// and two actors racing for one job.
#include "pipeline/approve.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "job_fixture.h"
#include "platform/mount_places.h"
#include "store/settings_store.h"
#include "sync_faults.h"
#include "writes_kept_nowhere.h"

namespace tarnel::pipeline::test {
namespace {

using tarnel::test::read_file;
using tarnel::test::write_file;

// The reason tests expect a job to keep after a refused approval: the error goes to the caller,
// while the row still says why the item came to review.
const char* kPreviousReason = "Confidence 60% is below the automatic threshold.";

class ApproveTest : public JobTest {
 protected:
  // Folds the result into one string, so a single comparison checks success or the exact error
  // text. Without a name the stored suggestion is used, and keep asks for the file's present
  // format instead of the planned conversion.
  std::string approve(int64_t id, std::optional<std::string> name = std::nullopt, bool keep = false) {
    auto r = approve_review_item(*db, id, name, keep);
    return r.ok() ? "<ok>" : r.error().display();
  }
  // The convert argument is parsed as JSON, so a format has to bring its own quotes: R"("pdf")"
  // becomes the string pdf, the default becomes a JSON null, and a bare pdf would throw. The
  // documentType stays "Invoice" whatever type_key is.
  std::string invoice_details(const char* vendor = "Acme Ltd", const char* type_key = "Invoice",
                              const char* convert = "null") {
    nlohmann::json fields = {{"vendor", vendor}, {"typeKey", type_key}, {"documentType", "Invoice"}};
    return nlohmann::json(
               {{"method", "rules"}, {"fields", fields}, {"convert", nlohmann::json::parse(convert)}})
        .dump();
  }
};

// Follows one approval through to the row. The suggested folder differs from the file's own, so
// this is a move as well as a rename.
TEST_F(ApproveTest, SuggestedNameAndFolder) {
  write_file(docs / "in" / "scan.pdf", "invoice");
  const int64_t id =
      review_job(docs / "in" / "scan.pdf", "2024-03-01_Acme_Invoice.pdf", "null", docs / "Acme");
  ASSERT_EQ(approve(id), "<ok>");
  EXPECT_EQ(read_file(docs / "Acme" / "2024-03-01_Acme_Invoice.pdf"), "invoice");
  EXPECT_FALSE(fs::exists(docs / "in" / "scan.pdf"));
  EXPECT_EQ(status(id), "renamed");
  EXPECT_EQ(column(id, "reason"), "Approved.");
  EXPECT_EQ(column(id, "current_path"), (docs / "Acme" / "2024-03-01_Acme_Invoice.pdf").string());
  // The finished job is found through current_path, so no planned target may be left on the row.
  EXPECT_EQ(column(id, "target_path"), std::nullopt);
  // The first approval took the job out of review, so a repeat is refused by status instead of
  // renaming again.
  EXPECT_EQ(approve(id), "This item is no longer waiting for review.");
}

TEST_F(ApproveTest, UserNameKeepsOneExtension) {
  write_file(docs / "scan.pdf", "invoice");
  const int64_t id = review_job(docs / "scan.pdf", "Suggested.pdf");
  // The typed name already ends in .pdf. It must come out as "Acme bill.pdf", not "Acme
  // bill.pdf.pdf".
  ASSERT_EQ(approve(id, "Acme bill.pdf"), "<ok>");
  EXPECT_TRUE(fs::exists(docs / "Acme bill.pdf"));
  EXPECT_EQ(column(id, "reason"), "Approved with your edit.");

  // A file without an extension gets none added: "My notes" is used exactly as typed.
  write_file(docs / "README", "text");
  const int64_t plain = review_job(docs / "README", "Notes");
  ASSERT_EQ(approve(plain, "My notes"), "<ok>");
  EXPECT_TRUE(fs::exists(docs / "My notes"));
}

TEST_F(ApproveTest, UserNameMustBeABareFileName) {
  write_file(docs / "sub" / "x.pdf", "keep");
  write_file(docs / "scan.pdf", "invoice");
  const int64_t id = review_job(docs / "scan.pdf", "Suggested.pdf");
  // Two kinds of refusal: names with a path separator, and names with nothing left once dots,
  // control characters, blanks and asterisks are taken off. The strings built with a length
  // matter: from a plain literal, "\0" would arrive as an empty string and the NUL byte would go
  // untested.
  const std::pair<std::string, std::string> cases[] = {
      {"../sub/x", "A filename cannot contain \\ or /"},
      {"/etc/passwd", "A filename cannot contain \\ or /"},
      {"a\\b", "A filename cannot contain \\ or /"},
      {"..", "The filename is empty"},
      {".", "The filename is empty"},
      {std::string("\x01\x1f\x7f", 3), "The filename is empty"},
      {std::string("\0", 1), "The filename is empty"},
      {"  ***  ", "The filename is empty"},
  };
  // One job serves every case, which works because a refusal leaves it in review with its reason
  // intact. The valid name at the end then succeeds on that same job.
  for (const auto& [name, error] : cases) {
    EXPECT_EQ(approve(id, name), error) << name;
    EXPECT_EQ(status(id), "review");
    EXPECT_EQ(column(id, "reason"), kPreviousReason);
  }
  EXPECT_EQ(read_file(docs / "scan.pdf"), "invoice");
  EXPECT_EQ(read_file(docs / "sub" / "x.pdf"), "keep");
  // Control characters inside a real name are dropped, never written.
  ASSERT_EQ(approve(id, "Acme\ninvoice"), "<ok>");
  // The newline is gone and the file's own .pdf has been added, as the typed name had no
  // extension.
  EXPECT_TRUE(fs::exists(docs / "Acmeinvoice.pdf"));
}

TEST_F(ApproveTest, KeepFormatRenamesWithTheFilesOwnExtension) {
  write_file(docs / "IMG_1.jpg", "jpeg");
  // Both the suggested name and the details plan a pdf, while the file is a jpg.
  const int64_t id = review_job(docs / "IMG_1.jpg", "2024-03-01_Acme_Invoice.pdf",
                                invoice_details("Acme", "Invoice", R"("pdf")"));
  // Keeping the format skips the planned conversion: the stem of the suggestion is used, but .pdf
  // gives way to .jpg and the bytes stay the same.
  ASSERT_EQ(approve(id, std::nullopt, true), "<ok>");
  EXPECT_EQ(read_file(docs / "2024-03-01_Acme_Invoice.jpg"), "jpeg");
}

TEST_F(ApproveTest, RefusedConversionWaitsThenKeepFormatRenames) {
  // A file of no convertible kind planned for pdf: the conversion refuses it.
  write_file(docs / "notes.bin", std::string("\x00\x01\x02binary", 9));
  const int64_t id =
      review_job(docs / "notes.bin", "Acme notes.pdf", invoice_details("Acme", "Invoice", R"("pdf")"));
  // With keep false the planned conversion is attempted, and its refusal becomes the answer.
  EXPECT_EQ(approve(id), "This file type can't be converted.");
  EXPECT_EQ(status(id), "review");
  EXPECT_EQ(column(id, "reason"), kPreviousReason);
  // A refused conversion must not leave its format on the row, or the later plain rename would
  // look like a converted job.
  EXPECT_EQ(column(id, "convert_format"), std::nullopt);
  // The same job can be approved again because the refusal put it back in review. This time no
  // conversion is attempted, and the .bin extension replaces the suggested .pdf.
  ASSERT_EQ(approve(id, std::nullopt, true), "<ok>");
  EXPECT_TRUE(fs::exists(docs / "Acme notes.bin"));
}

TEST_F(ApproveTest, KeptCopyInOriginalsIsASecondCopy) {
  // Same bytes under another name: the match is made by content, so IMG_9.jpg counts as a copy of
  // IMG_7.jpg although neither name resembles the other.
  write_file(docs / "Originals" / "IMG_7.jpg", "jpeg bytes");
  write_file(docs / "IMG_9.jpg", "jpeg bytes");
  const int64_t id =
      review_job(docs / "IMG_9.jpg", "Receipt.pdf", invoice_details("Acme", "Receipt", R"("pdf")"));
  EXPECT_EQ(approve(id),
            "Same content as “IMG_7.jpg”, which is already there: this is a second copy, so it was left "
            "unchanged.");
  // The answer is an error, yet the job is settled as skipped and does not return to review, since
  // another approval would meet the same copy.
  EXPECT_EQ(status(id), "skipped");
  EXPECT_TRUE(fs::exists(docs / "IMG_9.jpg"));
}

TEST_F(ApproveTest, OutcomesOfTheRenameStep) {
  // The file was edited after the analysis: untouched, back in review.
  write_file(docs / "a.pdf", "v1");
  int64_t id = review_job(docs / "a.pdf", "New.pdf");
  // The new text also has another length, 9 bytes against 2, so the change shows in the size even
  // if both writes fall on the same timestamp.
  write_file(docs / "a.pdf", "version 2");
  EXPECT_EQ(approve(id), "The file changed since it was analyzed. Use Retry to analyze it again.");
  EXPECT_EQ(status(id), "review");
  EXPECT_EQ(column(id, "reason"), kPreviousReason);
  EXPECT_FALSE(fs::exists(docs / "New.pdf"));

  // Already named as suggested.
  write_file(docs / "Same.pdf", "s");
  id = review_job(docs / "Same.pdf", "Same.pdf");
  // Nothing would change on disk, so this is reported as a refusal and the item stays in review,
  // where the user can give another name.
  EXPECT_EQ(approve(id), "The file already has that name.");
  EXPECT_EQ(status(id), "review");

  // A second copy of a filed document: skipped, and reported.
  write_file(docs / "Filed.pdf", "same bytes");
  write_file(docs / "copy.pdf", "same bytes");
  // The suggested name is taken by a file with the same bytes. Equal content ends in a skip; the
  // case below has different content and gets a numbered name.
  id = review_job(docs / "copy.pdf", "Filed.pdf");
  const std::string second =
      "Same content as “Filed.pdf”, which is already there: this is a second copy, so it was left unchanged.";
  EXPECT_EQ(approve(id), second);
  EXPECT_EQ(status(id), "skipped");
  EXPECT_EQ(column(id, "reason"), second);
  EXPECT_TRUE(fs::exists(docs / "copy.pdf"));

  // The name is taken by another document: the next free name.
  write_file(docs / "other.pdf", "different bytes");
  id = review_job(docs / "other.pdf", "Filed.pdf");
  ASSERT_EQ(approve(id), "<ok>");
  // The file already at the name is not overwritten: the newcomer takes " (2)" before the
  // extension.
  EXPECT_EQ(read_file(docs / "Filed (2).pdf"), "different bytes");
  EXPECT_EQ(read_file(docs / "Filed.pdf"), "same bytes");
}

TEST_F(ApproveTest, AnApprovalAcrossDrivesRecordsWhereTheFileIsWhateverTheMoveDid) {
  // The file waits on another file system (the tmpfs of /dev/shm) than its
  // suggested folder, and a program opens it for writing just as the move
  // removed it. With room beside it, the file comes back as a copy with what
  // it wrote, under a numbered name where a save took its own: the job waits
  // in review at that copy. With room nowhere, the older version stands at
  // the target and the job fails there, never back in review.
  struct Case {
    // Each row gives the conditions during the move and where the job's file must be found
    // afterwards: at_target picks the suggested folder or the waiting folder, and name the file in
    // it.
    const char* what;
    bool drives_full;
    bool save_takes_the_name;
    const char* answer;  // its start
    const char* status;
    bool at_target;
    const char* name;  // where the job's file is, by name
  };
  const Case cases[] = {
      {"a save takes the name", false, true,
       "The file changed while it was being moved, so it stays where it is.", "review", false,
       "scan (2).pdf"},
      {"no room on either side", true, false, "Move failed: the file was moved to ", "failed", true,
       "Filed.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tarnel::test::AwayFolder away;
    const fs::path& in = away.path();
    // The late writer needs file leases on the folder the file waits in. Where the file system
    // offers none, the test is skipped, not failed.
    if (!tarnel::test::leases_available_in(in)) GTEST_SKIP() << "no leases on " << in;
    // A folder named after the case keeps the targets apart, so the check for an empty folder
    // below is not upset by a file from another case.
    const fs::path folder = docs / c.what;
    write_file(in / "scan.pdf", "invoice");
    const int64_t id = review_job(in / "scan.pdf", "Filed.pdf", "null", folder);
    std::string answer;
    {
      // An empty optional means no save takes the old name. The block ends the late writer before
      // the checks below look at the files and the row.
      std::optional<fs::path> save;
      if (c.save_takes_the_name) save = in / "scan.pdf";
      const tarnel::test::LateWriter late(in, c.drives_full, save);
      answer = approve(id);
    }
    EXPECT_TRUE(answer.starts_with(c.answer)) << answer;
    EXPECT_EQ(status(id), c.status);
    const fs::path now = (c.at_target ? folder : in) / c.name;
    EXPECT_EQ(read_file(now), "invoice");
    EXPECT_EQ(column(id, "current_path"), now.string());
    // A move between file systems makes a new file, and so does giving it back as a copy. The row
    // must record the identity of the file that exists now, not that of the one removed.
    EXPECT_EQ(column(id, "file_id"), platform::file_identity(now));
    EXPECT_EQ(column(id, "target_path"), std::nullopt);
    if (c.save_takes_the_name) {
      // The old name now belongs to the user's save, which must survive, and so the job has to
      // point at the numbered copy.
      EXPECT_EQ(read_file(in / "scan.pdf"), "the user's save");
      EXPECT_TRUE(fs::is_empty(folder));
    }
    if (c.drives_full) {
      // A failed job leaves review for good, so its reason must carry the full answer: the row is
      // where the user can still read where the file went.
      EXPECT_EQ(column(id, "reason"), answer);
      EXPECT_EQ(approve(id), "This item is no longer waiting for review.");
    }
  }
}

TEST_F(ApproveTest, RefusalsBeforeTheClaimWriteNothing) {
  write_file(docs / "a.pdf", "x");
  int64_t id = review_job(docs / "a.pdf", "B.pdf");
  // The text 'old' is a marker. A write that stamps the row would replace it with a real time, so
  // finding it afterwards shows that the refusal came before any such write.
  exec("UPDATE jobs SET proposed_name = NULL, updated_at = 'old' WHERE id = " + std::to_string(id));
  EXPECT_EQ(approve(id), "No suggested name.");
  // The name is put back so that the missing size is the one thing left to refuse.
  exec("UPDATE jobs SET proposed_name = 'B.pdf', size = NULL WHERE id = " + std::to_string(id));
  EXPECT_EQ(approve(id), "Missing file details; retry instead.");
  EXPECT_EQ(status(id), "review");
  EXPECT_EQ(column(id, "updated_at"), "old");
  // An id with no row is told apart from a job that has left review.
  EXPECT_EQ(approve(12345), "job 12345");
}

TEST_F(ApproveTest, ADamagedStoredNameOrFolderMovesNothing) {
  // The row is trusted no more than a user's entry: the stored name must be
  // one bare name and the stored folder a usable one.
  write_file(docs / "in" / "scan.pdf", "invoice");
  // The file the first case aims at. The job's file is in docs/in, so a/../../x.pdf would lead to
  // docs/x.pdf: "a/.." cancels out and the second ".." climbs out of in.
  write_file(docs / "x.pdf", "someone else's");
  // The first three rows damage the name, the others the folder. "...pdf" has an extension but
  // nothing except dots before it. The path docs/in/../.. is absolute and still refused, because
  // its ".." steps make it lead somewhere other than it reads.
  const struct {
    const char* name;
    std::optional<fs::path> folder;
    std::string error;
  } cases[] = {
      {"a/../../x.pdf", std::nullopt, "A filename cannot contain \\ or /"},
      {"/etc/x.pdf", std::nullopt, "A filename cannot contain \\ or /"},
      {"...pdf", std::nullopt, "The filename is empty"},
      {"Filed.pdf", fs::path("/usr/share/Acme"),
       "Not moved: system folders cannot be watched: /usr/share/Acme"},
      {"Filed.pdf", fs::path("/"), "Not moved: watching an entire drive is not allowed: /"},
      {"Filed.pdf", docs / "in" / ".." / "..", "Not moved: the suggested folder is not a full folder path."},
      {"Filed.pdf", fs::path("relative/Acme"), "Not moved: the suggested folder is not a full folder path."},
  };
  for (const auto& c : cases) {
    // The file stays the same for each case, since a refusal moves nothing; the row is made afresh
    // and deleted at the end of the round.
    const int64_t id = review_job(docs / "in" / "scan.pdf", c.name, "null", c.folder);
    exec("UPDATE jobs SET updated_at = 'old' WHERE id = " + std::to_string(id));
    EXPECT_EQ(approve(id), c.error) << c.name;
    EXPECT_EQ(status(id), "review");
    EXPECT_EQ(column(id, "updated_at"), "old") << "refused before anything was written";
    exec("DELETE FROM jobs WHERE id = " + std::to_string(id));
  }
  EXPECT_EQ(read_file(docs / "in" / "scan.pdf"), "invoice");
  EXPECT_EQ(read_file(docs / "x.pdf"), "someone else's");
}

TEST_F(ApproveTest, AFolderOnAnUnpluggedDiskIsNotMadeOnTheSystemDisk) {
  // An absolute folder rule into a USB disk that is not plugged in.
  const std::string user = platform::read_mount_tables().user;
  ASSERT_FALSE(user.empty());
  // The process id makes the disk name unlikely to match a real disk or another run of this test.
  const fs::path disk = fs::path("/media") / user / ("TARNEL-TEST-DISK-" + std::to_string(::getpid()));
  // Whether the user's folder under /media exists depends on the machine, so its state is noted
  // here and compared afterwards instead of being assumed.
  const bool user_folder_existed = fs::exists(disk.parent_path());
  write_file(docs / "scan.pdf", "invoice");
  const int64_t id = review_job(docs / "scan.pdf", "Filed.pdf", "null", disk / "Archive");
  EXPECT_EQ(approve(id), "Could not create " + (disk / "Archive").string() +
                             ": the disk or share it belongs on is not mounted");
  EXPECT_EQ(status(id), "review");
  EXPECT_EQ(column(id, "reason"), kPreviousReason);
  // If the folder were created anyway, the document would land on the system disk and be hidden as
  // soon as the real disk was mounted over it.
  EXPECT_FALSE(fs::exists(disk));
  EXPECT_EQ(fs::exists(disk.parent_path()), user_folder_existed);
  EXPECT_EQ(read_file(docs / "scan.pdf"), "invoice");
}

TEST_F(ApproveTest, RejectLeavesTheFileAndWinsOnce) {
  write_file(docs / "a.pdf", "x");
  const int64_t id = review_job(docs / "a.pdf", "B.pdf");
  ASSERT_TRUE(reject_review_item(*db, id).ok());
  EXPECT_EQ(status(id), "rejected");
  // Rejecting changes the status but keeps the reason, so the row still tells why the item had
  // been held.
  EXPECT_EQ(column(id, "reason"), kPreviousReason);
  EXPECT_TRUE(fs::exists(docs / "a.pdf"));
  // A rejection claims the job just as an approval does: the first one wins, and a later reject or
  // approve gets the same refusal.
  auto again = reject_review_item(*db, id);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().display(), "This item is no longer waiting for review.");
  EXPECT_EQ(approve(id), "This item is no longer waiting for review.");
}

TEST_F(ApproveTest, TwoThreadsApplyOneApprovalOnce) {
  write_file(docs / "a.pdf", "x");
  const int64_t id = review_job(docs / "a.pdf", "B.pdf");
  // Four threads update these counters, hence the atomics. An error other than the expected
  // refusal raises neither one, so the sum falls short of 4 and the test fails.
  std::atomic<int> ok = 0, lost = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      auto r = approve_review_item(*db, id, std::nullopt, false);
      if (r.ok())
        ++ok;
      else if (r.error().display() == "This item is no longer waiting for review.")
        ++lost;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(lost, 3);
  EXPECT_TRUE(fs::exists(docs / "B.pdf"));
  // A numbered copy would mean that a second approval got as far as the rename.
  EXPECT_FALSE(fs::exists(docs / "B (2).pdf"));
}

TEST_F(ApproveTest, SecondProcessRacingOnTheSameDatabase) {
  // Another Store on the same file stands for the assistant connector.
  auto other = store::open_store(db_dir / "tarnel.db");
  ASSERT_TRUE(other.ok());
  write_file(docs / "a.pdf", "x");
  const int64_t id = review_job(docs / "a.pdf", "B.pdf");
  // Both start with a value so that they exist before the thread starts. The thread writes theirs,
  // which is read after the join.
  Result<JobNotice> mine = JobNotice(), theirs = JobNotice();
  std::thread t([&] { theirs = approve_review_item(**other, id, std::nullopt, false); });
  mine = approve_review_item(*db, id, std::nullopt, false);
  t.join();
  // Comparing the two flags for inequality demands exactly one winner, whichever it is: both
  // succeeding fails the test, and so does both being refused.
  EXPECT_NE(mine.ok(), theirs.ok());
  const auto& loser = mine.ok() ? theirs : mine;
  EXPECT_EQ(loser.error().display(), "This item is no longer waiting for review.");
  EXPECT_EQ(status(id), "renamed");
  EXPECT_TRUE(fs::exists(docs / "B.pdf"));
}

TEST_F(ApproveTest, ApproveAllAtAThreshold) {
  // An empty review list is a success with zero counts, not an error.
  auto empty = approve_all(*db, 0.8);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, ApproveAllOutcome{});

  struct Case {
    const char* file;
    std::optional<double> confidence;
    bool approved;
  };
  const double min = 0.7;
  const Case cases[] = {
      {"exact.pdf", 0.7, true},
      {"f32.pdf", static_cast<double>(0.85f), true},
      {"short.pdf", static_cast<double>(0.7f), false},  // 0.699999988 falls short by more than the slack
      {"none.pdf", std::nullopt, false},
      {"low.pdf", 0.5, false},
  };
  std::vector<int64_t> ids;
  for (const auto& c : cases) {
    write_file(docs / c.file, c.file);
    ids.push_back(review_job(docs / c.file, std::string("Done ") + c.file, "null", std::nullopt, 0.0));
    // Seventeen significant digits carry a double through the SQL text unchanged. With six, 0.7f
    // would be written as 0.7, reach the threshold and turn the "short.pdf" case around. A missing
    // confidence is stored as NULL and does not qualify.
    if (c.confidence)
      exec("UPDATE jobs SET confidence = " + fmt::format("{:.17g}", *c.confidence) +
           " WHERE id = " + std::to_string(ids.back()));
    else
      exec("UPDATE jobs SET confidence = NULL WHERE id = " + std::to_string(ids.back()));
  }
  // One that changed since: counted as failed and still listed.
  write_file(docs / "changed.pdf", "v1");
  const int64_t changed = review_job(docs / "changed.pdf", "Changed done.pdf");
  write_file(docs / "changed.pdf", "version 2");

  // The expected outcome is 2 approved, exact.pdf and f32.pdf, and 1 failed, changed.pdf. The
  // three items without enough confidence were not attempted, so they appear in neither count.
  auto result = approve_all(*db, min);
  ASSERT_TRUE(result.ok());
  // The count says how many failed, the reasons why.
  EXPECT_EQ(*result,
            (ApproveAllOutcome{
                2, 1, {{"The file changed since it was analyzed. Use Retry to analyze it again.", 1}}}));
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(status(ids[i]), cases[i].approved ? "renamed" : "review");
  EXPECT_EQ(status(changed), "review");
  EXPECT_EQ(column(changed, "reason"), kPreviousReason);
}

// A database that refuses an approval for now (its disk full) would refuse
// the next ones too, each after its own wait: the rest are not tried, and
// are counted under that refusal, their files as they were.
TEST_F(ApproveTest, ApproveAllStopsTryingOnceTheDatabaseRefusesForNow) {
  std::vector<int64_t> ids;
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
    write_file(docs / name, name);
    ids.push_back(review_job(docs / name, std::string("Done ") + name, "null", std::nullopt, 0.9));
  }
  // Declared outside the block so that the failing syncs end before the database is read again for
  // the checks.
  Result<ApproveAllOutcome> result = ApproveAllOutcome{};
  {
    tarnel::test::FailingSyncs failing(ENOSPC);
    result = approve_all(*db, 0.8);
  }
  // The call as a whole succeeds even though no item was approved; the refusals are reported
  // inside the outcome.
  ASSERT_TRUE(result.ok());
  // One reason with a count of 3 covers the item that was tried and the two that were not, so the
  // counts still add up to the items that qualified.
  EXPECT_EQ(*result,
            (ApproveAllOutcome{0,
                               3,
                               {{"The database could not be written because the disk of the data folder "
                                 "is full. The file stays in review as it was; approve it again when "
                                 "there is space.",
                                 3}}}));
  for (const int64_t id : ids) EXPECT_EQ(status(id), "review");
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) EXPECT_TRUE(fs::exists(docs / name));
}

TEST_F(ApproveTest, ApproveAndTrustAddsTheSenderOnce) {
  write_file(docs / "a.pdf", "one");
  write_file(docs / "b.pdf", "two");
  const int64_t first = review_job(docs / "a.pdf", "A done.pdf", invoice_details("Acme Ltd", "Invoice"));
  // Differs from the first sender in case and in a doubled space, and from the first type in case.
  // It must count as the same pair.
  const int64_t second = review_job(docs / "b.pdf", "B done.pdf", invoice_details("ACME  ltd", "invoice"));
  ASSERT_TRUE(approve_and_trust(*db, first, std::nullopt).ok());
  ASSERT_TRUE(approve_and_trust(*db, second, std::nullopt).ok());
  EXPECT_EQ(column(first, "reason"), "Approved; Acme Ltd is now trusted for invoice.");
  // The sentence uses this document's own spelling, although no second entry is added.
  EXPECT_EQ(column(second, "reason"), "Approved; ACME  ltd is now trusted for invoice.");
  EXPECT_EQ(status(second), "renamed");
  auto settings = store::load_settings(*db);
  ASSERT_TRUE(settings.ok());
  ASSERT_EQ(settings->trusted_senders.size(), 1u);
  // The entry keeps the spelling of the first approval; the later variant does not rewrite it.
  EXPECT_EQ(settings->trusted_senders[0], (store::TrustedSender{"Acme Ltd", "Invoice"}));
}

// The approval done and only the trust's save refused (its one commit
// failing after those of the approval): the file stays renamed, the job
// keeps the approval's word, and the answer says both, the refusal by its
// cause.
TEST_F(ApproveTest, ApproveAndTrustWhoseTrustIsRefusedSaysTheFileWasApproved) {
  // The approval's own commits, counted on a plain approval of a job alike.
  write_file(docs / "plain.pdf", "plain");
  const int64_t plain = review_job(docs / "plain.pdf", "Plain done.pdf", invoice_details());
  // Measuring the syncs of a plain approval lets the cases below aim at the commit right after it,
  // without a fixed number that would go stale if the approval's writes changed.
  const int before = tarnel::test::syncs_made();
  ASSERT_TRUE(approve_review_item(*db, plain, std::nullopt, false).ok());
  const int approval_syncs = tarnel::test::syncs_made() - before;

  // The case with an unknown outcome comes last on purpose of order: it may leave Acme Ltd in the
  // settings, which would spoil the check for an empty list in a case after it.
  const struct {
    int error;
    int times;
    std::string answer;
    bool unknown;
  } cases[] = {
      {ENOSPC, 1,
       "The file was approved, but Acme Ltd could not be trusted because the disk of the data folder is "
       "full; approve and trust its next document when there is space.",
       false},
      {EDQUOT, 1,
       "The file was approved, but Acme Ltd could not be trusted because the disk of the data folder is "
       "full; approve and trust its next document when there is space.",
       false},
      {EIO, 1, "The file was approved, but Acme Ltd could not be trusted (database error: disk I/O error).",
       false},
      // The failed commit could not be overwritten either: it may still
      // count at the next start.
      {EIO, 2,
       "The file was approved, but the database could not confirm whether it saved Acme Ltd as a trusted "
       "sender; the next start settles it.",
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.error << " for " << c.times << " syncs");
    const std::string name = "t" + std::to_string(++n) + ".pdf";
    write_file(docs / name, name);
    const int64_t id = review_job(docs / name, "Done " + name, invoice_details());
    Result<void> answer;
    {
      // Lets the approval's own syncs through, then fails the next ones, so the refusal falls on
      // saving the trust.
      tarnel::test::FailingSyncs failing(c.error, approval_syncs, c.times);
      answer = approve_and_trust(*db, id, std::nullopt);
      // Confirms that the failures really happened, and as many as planned; otherwise a case could
      // miss the commit it is meant to hit.
      EXPECT_EQ(failing.failed(), c.times);
    }
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().display(), c.answer);
    // Tells a definite refusal from one where the sender may still turn out to be saved.
    EXPECT_EQ(answer.error().outcome_unknown(), c.unknown);
    EXPECT_EQ(status(id), "renamed");
    // The reason must not claim any trust: it stays the plain approval text, without "is now
    // trusted".
    EXPECT_EQ(column(id, "reason"), "Approved.");
    EXPECT_TRUE(fs::exists(docs / ("Done " + name)));
    EXPECT_FALSE(fs::exists(docs / name));
    auto settings = store::load_settings(*db);
    ASSERT_TRUE(settings.ok());
    // With an unknown outcome either state of the list is acceptable, so it is checked just for
    // the definite refusals.
    if (!c.unknown) EXPECT_TRUE(settings->trusted_senders.empty());
  }
}

TEST_F(ApproveTest, ApproveAndTrustNeedsSenderAndType) {
  write_file(docs / "a.pdf", "one");
  // A sender without a type key is not enough, as trust is stored for the pair of both.
  const nlohmann::json no_type = {{"fields", {{"vendor", "Acme"}}}};
  const int64_t id = review_job(docs / "a.pdf", "A done.pdf", no_type.dump());
  auto r = approve_and_trust(*db, id, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "No sender and document type were found, so there's nothing to trust.");
  // The missing type is found before the approval begins. Unlike a trust that fails to save, this
  // leaves the file and the job as they were, and a plain approval is still possible.
  EXPECT_EQ(status(id), "review");
  EXPECT_TRUE(fs::exists(docs / "a.pdf"));
}

}  // namespace
}  // namespace tarnel::pipeline::test
