// The conditional status change that every job action claims with, and undo
// of renames and conversions on real files: what goes back, what is refused
// and what the job row says afterwards.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <regex>

#include <fmt/format.h>

#include "job_fixture.h"
#include "pipeline/approve.h"
#include "pipeline/job_claim.h"
#include "pipeline/undo.h"
#include "store/conversion_files.h"
#include "writes_kept_nowhere.h"

namespace tarnel::pipeline::test {
namespace {

using store::JobStatus;
using tarnel::test::read_file;
using tarnel::test::write_file;

class ClaimTest : public JobTest {};

TEST_F(ClaimTest, OnlyTheExpectedStatusIsClaimed) {
  struct Case {
    const char* stored;
    JobStatus expected;
    JobStatus to;
    bool claimed;
  };
  const Case cases[] = {
      {"review", JobStatus::Review, JobStatus::Renaming, true},
      {"review", JobStatus::Review, JobStatus::Rejected, true},
      {"renamed", JobStatus::Renamed, JobStatus::Renaming, true},
      {"renaming", JobStatus::Review, JobStatus::Renaming, false},  // another actor was first
      {"renaming", JobStatus::Renamed, JobStatus::Renaming, false},
      {"review", JobStatus::Renamed, JobStatus::Renaming, false},  // undo of a suggestion
      {"renamed", JobStatus::Review, JobStatus::Rejected, false},  // reject of a done rename
      {"Review", JobStatus::Review, JobStatus::Renaming, false},   // status texts are exact
  };
  write_file(docs / "a.pdf", "x");
  for (const auto& c : cases) {
    const int64_t id = new_job(docs / "a.pdf");
    exec("UPDATE jobs SET status = '" + std::string(c.stored) +
         "', reason = 'kept', updated_at = 'old' WHERE id = " + std::to_string(id));
    auto r = set_job_status_if(*db, id, c.expected, c.to);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(*r, c.claimed) << c.stored;
    EXPECT_EQ(status(id), c.claimed ? std::string(store::job_status_text(c.to)) : c.stored);
    EXPECT_EQ(column(id, "reason"), "kept");
    if (c.claimed)
      EXPECT_TRUE(
          std::regex_match(*column(id, "updated_at"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    else
      EXPECT_EQ(column(id, "updated_at"), "old");
  }
}

TEST_F(ClaimTest, UnknownIdIsFalseAndASecondClaimLoses) {
  auto none = set_job_status_if(*db, 999, JobStatus::Review, JobStatus::Renaming);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  write_file(docs / "a.pdf", "x");
  const int64_t id = review_job(docs / "a.pdf", "b.pdf");
  EXPECT_TRUE(*set_job_status_if(*db, id, JobStatus::Review, JobStatus::Renaming));
  EXPECT_FALSE(*set_job_status_if(*db, id, JobStatus::Review, JobStatus::Renaming));
}

// A path another writer stored as bytes that are not UTF-8 reads with U+FFFD
// in their place, which names some other file or none. Neither undo nor an
// approval follows it: the file stays, and nothing appears by that name.
TEST_F(ClaimTest, APathStoredAsBytesThatAreNotUtf8IsNeverFollowed) {
  const std::string bad_byte = "' || CAST(X'FF' AS TEXT) || '";
  struct Case {
    const char* what;
    const char* status;
    const char* column;  // damaged by turning "Acme" into "Acme<FF>"
    Result<void> (*act)(store::Store&, int64_t);
  } cases[] = {
      {"undo back to a damaged first name", "renamed", "original_path",
       [](store::Store& db, int64_t id) -> Result<void> {
         TRY(undo_job_change(db, id));
         return {};
       }},
      {"approval into a damaged folder", "review", "proposed_dir",
       [](store::Store& db, int64_t id) -> Result<void> {
         TRY(approve_review_item(db, id, std::nullopt, false));
         return {};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(docs.path() / "in");
    write_file(docs / "in" / "Acme.pdf", "doc");
    const int64_t id = review_job(docs / "in" / "Acme.pdf", "Filed.pdf", "null", docs / "Acme");
    exec(fmt::format("UPDATE jobs SET status = '{}', {} = replace({}, 'Acme', 'Acme{}') WHERE id = {}",
                     c.status, c.column, c.column, bad_byte, id));
    const std::string before = column(id, "updated_at").value_or("");

    auto acted = c.act(*db, id);
    ASSERT_FALSE(acted.ok());
    EXPECT_EQ(
        acted.error().display(),
        fmt::format("database error: the path stored for job {} is not valid UTF-8, so its file is left "
                    "alone",
                    id));
    EXPECT_EQ(status(id), c.status);
    EXPECT_EQ(read_file(docs / "in" / "Acme.pdf"), "doc");
    EXPECT_FALSE(fs::exists(docs / "in" / "Acme\uFFFD.pdf"));
    EXPECT_FALSE(fs::exists(docs / "Acme\uFFFD"));
    EXPECT_EQ(std::distance(fs::directory_iterator(docs.path()), fs::directory_iterator()), 1);
  }
}

class UndoTest : public JobTest {
 protected:
  // A job renamed from `from` to `to` (the file is moved here by hand, as
  // the rename step would).
  int64_t renamed_job(const fs::path& from, const fs::path& to) {
    const int64_t id = new_job(from);
    fs::create_directories(to.parent_path());
    fs::rename(from, to);
    EXPECT_TRUE(
        store::set_job_status_and_path(*db, id, JobStatus::Renamed, to, std::string("Renamed.")).ok());
    return id;
  }

  std::string undo_error(int64_t id) {
    auto r = undo_job_change(*db, id);
    return r.ok() ? "<ok>" : r.error().display();
  }
};

TEST_F(UndoTest, RenameGoesBack) {
  write_file(docs / "in" / "scan.pdf", "doc");
  const int64_t id = renamed_job(docs / "in" / "scan.pdf", docs / "Filed" / "2024 Acme.pdf");
  ASSERT_EQ(undo_error(id), "<ok>");
  EXPECT_EQ(read_file(docs / "in" / "scan.pdf"), "doc");
  EXPECT_FALSE(fs::exists(docs / "Filed" / "2024 Acme.pdf"));
  EXPECT_EQ(status(id), "undone");
  EXPECT_EQ(column(id, "reason"), "Rename undone.");
  EXPECT_EQ(column(id, "current_path"), (docs / "in" / "scan.pdf").string());
  // Undo is not repeatable.
  EXPECT_EQ(undo_error(id), "Only renamed files can be undone.");
}

// The file goes back only to a folder no other account can change: one made
// where the user's used to be, or the user's opened to others meanwhile,
// would let that account move it aside and put another at its name. The
// job stays renamed, its file where it is, with the step's sentence.
TEST_F(UndoTest, ThePutBackGoesOnlyIntoAFolderNoOtherAccountCanChange) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    const char* sentence;
  };
  const Case cases[] = {
      {"the folder is open to all now", [](const fs::path& in) { ASSERT_EQ(::chmod(in.c_str(), 0777), 0); },
       "other users can change the folder"},
      {"another account made the folder where the user's was",
       [](const fs::path& in) {
         fs::remove_all(in);
         fs::create_directory(in);
         ASSERT_EQ(::chown(in.c_str(), 65534, 65534), 0);
       },
       "the folder {} belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path in = docs / c.what;
    write_file(in / "scan.pdf", "doc");
    const fs::path filed = docs / "Filed" / (std::string(c.what) + ".pdf");
    const int64_t id = renamed_job(in / "scan.pdf", filed);
    c.change(in);
    const std::string sentence = std::string(c.sentence).find("{}") != std::string::npos
                                     ? fmt::format(fmt::runtime(c.sentence), in.string())
                                     : std::string(c.sentence) + " " + in.string();
    EXPECT_EQ(undo_error(id), "Undo failed: " + sentence);
    EXPECT_EQ(status(id), "renamed");
    EXPECT_EQ(read_file(filed), "doc");
    EXPECT_FALSE(fs::exists(in / "scan.pdf"));
  }
}

TEST_F(UndoTest, JobWithoutIdentityIsUndoneWhileItsFileExists) {
  write_file(docs / "a.pdf", "doc");
  const int64_t id = renamed_job(docs / "a.pdf", docs / "b.pdf");
  exec("UPDATE jobs SET file_id = NULL");
  ASSERT_EQ(undo_error(id), "<ok>");
  EXPECT_TRUE(fs::exists(docs / "a.pdf"));
  // The identity of the file now back home is recorded again.
  EXPECT_EQ(column(id, "file_id"), platform::file_identity(docs / "a.pdf"));
}

// A folder on another file system than the documents (tmpfs), or none.
std::optional<fs::path> other_device_folder(const fs::path& docs) {
  struct stat a {
  }, b{};
  if (::stat(docs.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
    return std::nullopt;
  char name[] = "/dev/shm/tarnel-undo-XXXXXX";
  if (!::mkdtemp(name)) return std::nullopt;
  return fs::path(name);
}

TEST_F(UndoTest, MovesAcrossFileSystemsRecordTheNewIdentity) {
  const auto away = other_device_folder(docs.path());
  if (!away) GTEST_SKIP() << "no second file system";
  write_file(docs / "scan.pdf", "doc");
  const auto before = platform::file_identity(docs / "scan.pdf");
  const int64_t id = new_job(docs / "scan.pdf");
  auto renamed =
      rename_to_target(*db, id, docs / "scan.pdf", *away, "Filed", "pdf", facts_of(docs / "scan.pdf"));
  ASSERT_TRUE(renamed.ok() && renamed->kind == RenameOutcome::Kind::Renamed);
  const auto filed = platform::file_identity(*away / "Filed.pdf");
  EXPECT_NE(filed, before);
  EXPECT_EQ(column(id, "file_id"), filed);

  ASSERT_EQ(undo_error(id), "<ok>");
  EXPECT_EQ(read_file(docs / "scan.pdf"), "doc");
  EXPECT_EQ(column(id, "file_id"), platform::file_identity(docs / "scan.pdf"));
  EXPECT_NE(column(id, "file_id"), filed);
  fs::remove_all(*away);
}

TEST_F(UndoTest, AnUndoAProgramWritesIntoLeavesTheJobWhereTheFileIs) {
  // The renamed file waits on another file system; a program opens it for
  // writing just as the undo's move removed it. With room where it was, the
  // file is given back there as a copy with what the program wrote: the job
  // is renamed there with the copy's identity, so that the next undo goes
  // through. With room beside home only, the undo stands and says where the
  // program's version is, beside the file. With room on neither drive from
  // then on, the file is home, its older version, and the job says so.
  const tarnel::test::AwayFolder away_folder;
  const fs::path& away = away_folder.path();
  if (!tarnel::test::leases_available_in(away)) GTEST_SKIP() << "no leases on " << away;
  enum class Room { WhereItWas, BesideHome, Nowhere };
  for (const Room room : {Room::WhereItWas, Room::BesideHome, Room::Nowhere}) {
    const bool drives_full = room != Room::WhereItWas;
    SCOPED_TRACE(static_cast<int>(room));
    write_file(docs / "scan.pdf", "doc");
    const int64_t id = new_job(docs / "scan.pdf");
    // Renamed onto the other drive, as a move across file systems leaves it.
    fs::copy_file(docs / "scan.pdf", away / "Filed.pdf");
    fs::remove(docs / "scan.pdf");
    ASSERT_TRUE(
        store::set_job_status_and_path(*db, id, JobStatus::Renamed, away / "Filed.pdf", std::nullopt).ok());
    const auto before = platform::file_identity(away / "Filed.pdf");
    ASSERT_TRUE(store::set_job_file_id(*db, id, before).ok());
    std::string error;
    {
      const tarnel::test::LateWriter late(away, drives_full, std::nullopt, room == Room::BesideHome);
      error = undo_error(id);
    }
    if (room == Room::BesideHome) {
      EXPECT_EQ(error, "<ok>");
      EXPECT_EQ(read_file(docs / "scan.pdf"), "doc");
      EXPECT_TRUE(fs::exists(docs / "scan (2).pdf"));
      EXPECT_EQ(status(id), "undone");
      EXPECT_EQ(column(id, "reason"),
                "Rename undone. A program wrote to “scan.pdf” as it was moved; what it "
                "wrote is kept beside it as “scan (2).pdf”.");
      fs::remove(docs / "scan.pdf");
      fs::remove(docs / "scan (2).pdf");
      continue;
    }
    if (drives_full) {
      EXPECT_NE(error.find((docs / "scan.pdf").string()), std::string::npos) << error;
      EXPECT_EQ(read_file(docs / "scan.pdf"), "doc");
      EXPECT_FALSE(fs::exists(away / "Filed.pdf"));
      EXPECT_EQ(status(id), "undone");
      EXPECT_EQ(column(id, "current_path"), (docs / "scan.pdf").string());
      EXPECT_EQ(column(id, "file_id"), platform::file_identity(docs / "scan.pdf"));
      EXPECT_EQ(column(id, "reason"), error);
      continue;
    }
    EXPECT_EQ(error, "The file changed while it was being moved, so it stays where it is.");
    EXPECT_FALSE(fs::exists(docs / "scan.pdf"));
    EXPECT_EQ(status(id), "renamed");
    EXPECT_EQ(column(id, "current_path"), (away / "Filed.pdf").string());
    EXPECT_NE(platform::file_identity(away / "Filed.pdf"), before);
    EXPECT_EQ(column(id, "file_id"), platform::file_identity(away / "Filed.pdf"));
    ASSERT_EQ(undo_error(id), "<ok>");
    EXPECT_EQ(read_file(docs / "scan.pdf"), "doc");
    EXPECT_EQ(status(id), "undone");
    fs::remove(docs / "scan.pdf");
  }
}

// The rename kept a program's version beside the moved file: the undo
// brings the file home and says that version stays, and where.
TEST_F(UndoTest, TheUndoOfARenameThatKeptASecondVersionSaysWhatBecomesOfIt) {
  const tarnel::test::AwayFolder away_folder;
  const fs::path& away = away_folder.path();
  write_file(docs / "scan.pdf", "doc");
  if (!tarnel::test::leases_available_in(docs.path())) GTEST_SKIP() << "no leases on " << docs.path();
  const int64_t id = new_job(docs / "scan.pdf");
  Result<RenameOutcome> renamed = RenameOutcome::changed();
  {
    const tarnel::test::WritesKeptBesideTarget late(docs.path());
    renamed = rename_to_target(*db, id, docs / "scan.pdf", away, "Filed", "pdf", facts_of(docs / "scan.pdf"));
  }
  ASSERT_TRUE(renamed.ok() && renamed->kind == RenameOutcome::Kind::Renamed);
  ASSERT_TRUE(fs::exists(away / "Filed (2).pdf"));

  ASSERT_EQ(undo_error(id), "<ok>");
  EXPECT_EQ(read_file(docs / "scan.pdf"), "doc");
  EXPECT_EQ(column(id, "reason"),
            "Rename undone. “Filed (2).pdf”, the version a program wrote as the file was "
            "moved, stays in “" +
                away.string() + "”.");
  EXPECT_TRUE(fs::exists(away / "Filed (2).pdf"));
}

TEST_F(UndoTest, RefusalsLeaveTheFilesAndTheJobRenamed) {
  struct Case {
    const char* what;
    void (*spoil)(const fs::path& docs);
    std::string expected_prefix;
  };
  const Case cases[] = {
      {"replaced", [](const fs::path& d) { replace_file(d / "new.pdf", "other"); },
       "The file was moved, deleted, or replaced since it was renamed, so the rename cannot be undone."},
      {"deleted", [](const fs::path& d) { fs::remove(d / "new.pdf"); },
       "The file was moved, deleted, or replaced since it was renamed, so the rename cannot be undone."},
      {"name taken", [](const fs::path& d) { write_file(d / "orig" / "old.pdf", "newcomer"); },
       "A file named “old.pdf” already exists, so undoing would overwrite it."},
      {"folder gone", [](const fs::path& d) { fs::remove_all(d / "orig"); },
       "Undo failed: No such file or directory"},
  };
  for (const auto& c : cases) {
    fs::remove_all(docs / "orig");
    fs::remove(docs / "new.pdf");
    write_file(docs / "orig" / "old.pdf", "doc");
    const int64_t id = renamed_job(docs / "orig" / "old.pdf", docs / "new.pdf");
    c.spoil(docs.path());
    const std::string contents = fs::exists(docs / "new.pdf") ? read_file(docs / "new.pdf") : "";
    const std::string error = undo_error(id);
    EXPECT_TRUE(error.starts_with(c.expected_prefix)) << c.what << ": " << error;
    EXPECT_EQ(status(id), "renamed") << c.what;
    EXPECT_EQ(column(id, "reason"), std::nullopt) << c.what;
    if (!contents.empty()) {
      EXPECT_EQ(read_file(docs / "new.pdf"), contents) << c.what;
    }
  }
}

TEST_F(UndoTest, OnlyRenamedJobsCanBeUndone) {
  write_file(docs / "a.pdf", "doc");
  for (const char* s : {"review", "skipped", "undone", "renaming"}) {
    const int64_t id = new_job(docs / "a.pdf");
    exec("UPDATE jobs SET status = '" + std::string(s) + "' WHERE id = " + std::to_string(id));
    EXPECT_EQ(undo_error(id), "Only renamed files can be undone.");
    EXPECT_EQ(status(id), s);
  }
  EXPECT_TRUE(fs::exists(docs / "a.pdf"));
}

// A job converted after its rename: the original kept in "Originals" (or
// beside), the outputs next to it, every file recorded.
class ConversionUndoTest : public UndoTest {
 protected:
  int64_t converted_job(bool kept_in_originals, std::initializer_list<const char*> outputs) {
    write_file(docs / "Receipt.jpg", "jpeg bytes");
    const int64_t id = new_job(docs / "Receipt.jpg");
    fs::path original_now = docs / "Receipt.jpg";
    if (kept_in_originals) {
      fs::create_directories(docs / "Originals");
      original_now = docs / "Originals" / "Receipt.jpg";
      fs::rename(docs / "Receipt.jpg", original_now);
    }
    EXPECT_TRUE(store::insert_conversion_file(*db, id, store::ConversionRole::Original, original_now,
                                              platform::file_identity(original_now), docs / "Receipt.jpg")
                    .ok());
    for (const char* name : outputs) {
      write_file(docs / name, std::string("output ") + name);
      EXPECT_TRUE(store::insert_conversion_file(*db, id, store::ConversionRole::Output, docs / name,
                                                platform::file_identity(docs / name), std::nullopt)
                      .ok());
    }
    exec(
        "UPDATE jobs SET status = 'renamed', convert_format = 'pdf', reason = 'Converted.', current_path = "
        "'" +
        (docs / *outputs.begin()).string() + "' WHERE id = " + std::to_string(id));
    return id;
  }
  int64_t rows(int64_t id) {
    auto list = store::list_conversion_files(*db, id);
    return list.ok() ? static_cast<int64_t>(list->size()) : -1;
  }
};

TEST_F(ConversionUndoTest, OriginalReturnsOutputsGoToTheTrash) {
  const int64_t id = converted_job(true, {"Receipt.pdf", "Receipt - page 2.pdf"});
  fs::remove(docs / "Receipt - page 2.pdf");  // the user deleted one output
  write_file(docs / "Originals" / ".DS_Store", "finder");
  ASSERT_EQ(undo_error(id), "<ok>");
  EXPECT_EQ(read_file(docs / "Receipt.jpg"), "jpeg bytes");
  EXPECT_FALSE(fs::exists(docs / "Receipt.pdf"));
  EXPECT_FALSE(fs::exists(docs / "Originals"));  // held only .DS_Store
  EXPECT_EQ(status(id), "undone");
  EXPECT_EQ(column(id, "reason"), "Conversion undone.");
  EXPECT_EQ(column(id, "current_path"), (docs / "Receipt.jpg").string());
  EXPECT_EQ(column(id, "file_id"), platform::file_identity(docs / "Receipt.jpg"));
  EXPECT_EQ(column(id, "convert_format"), "pdf");
  EXPECT_EQ(rows(id), 1);  // the original's row, now at home
}

// The original goes home only into a folder no other account can change:
// the job stays converted, the original in Originals and the outputs where
// they are.
TEST_F(ConversionUndoTest, TheOriginalGoesHomeOnlyIntoAFolderNoOtherAccountCanChange) {
  const int64_t id = converted_job(true, {"Receipt.pdf"});
  ASSERT_EQ(::chmod(docs.path().c_str(), 0777), 0);
  const std::string refused = undo_error(id);
  ASSERT_EQ(::chmod(docs.path().c_str(), 0700), 0);
  EXPECT_EQ(refused, "Undo failed: other users can change the folder " + docs.path().string());
  EXPECT_EQ(status(id), "renamed");
  EXPECT_EQ(read_file(docs / "Originals" / "Receipt.jpg"), "jpeg bytes");
  EXPECT_FALSE(fs::exists(docs / "Receipt.jpg"));
  EXPECT_EQ(read_file(docs / "Receipt.pdf"), "output Receipt.pdf");
  EXPECT_EQ(rows(id), 2);
}

TEST_F(ConversionUndoTest, AnOutputTheTrashRefusesIsWhatTheUndoMustTell) {
  // The Trash cannot be made (a file holds its name): the output stays, and
  // the undo's answer carries its sentence, so that a note written after the
  // undo (the connector's) keeps it.
  const int64_t id = converted_job(true, {"Receipt.pdf"});
  const fs::path trash = fs::path(::getenv("XDG_DATA_HOME")) / "Trash";
  const fs::path aside = trash.string() + ".aside";
  std::error_code ec;
  fs::rename(trash, aside, ec);
  write_file(trash, "not a folder");
  auto undone = undo_job_change(*db, id);
  fs::remove(trash);
  if (fs::exists(aside)) fs::rename(aside, trash);
  ASSERT_TRUE(undone.ok()) << undone.error().display();
  const std::string stayed =
      "Conversion undone. “Receipt.pdf” couldn't be moved to the Trash and is still there.";
  EXPECT_EQ(*undone, stayed);
  EXPECT_EQ(column(id, "reason"), stayed);
  EXPECT_EQ(read_file(docs / "Receipt.pdf"), "output Receipt.pdf");
  EXPECT_EQ(read_file(docs / "Receipt.jpg"), "jpeg bytes");
}

TEST_F(ConversionUndoTest, OriginalsFolderWithOtherFilesStays) {
  const int64_t id = converted_job(true, {"Receipt.pdf"});
  write_file(docs / "Originals" / "other.jpg", "someone else's");
  ASSERT_EQ(undo_error(id), "<ok>");
  EXPECT_EQ(read_file(docs / "Originals" / "other.jpg"), "someone else's");
}

TEST_F(ConversionUndoTest, OriginalKeptBesideOnlyOutputsGo) {
  const int64_t id = converted_job(false, {"Receipt.pdf"});
  ASSERT_EQ(undo_error(id), "<ok>");
  EXPECT_EQ(read_file(docs / "Receipt.jpg"), "jpeg bytes");
  EXPECT_FALSE(fs::exists(docs / "Receipt.pdf"));
  EXPECT_EQ(column(id, "current_path"), (docs / "Receipt.jpg").string());
}

TEST_F(ConversionUndoTest, AnOriginalHomeWithoutWhatAProgramWroteEndsTheUndoThere) {
  // The original waits in "Originals" on another file system; a program
  // opens it for writing just as the undo's move removed it, and neither
  // drive takes a new name: the original is home, its older version. Its
  // row says so, the outputs go, and the job is undone there with why the
  // undo still failed, never left "renamed" with its row in Originals.
  const tarnel::test::AwayFolder away_folder;
  const fs::path& away = away_folder.path();
  if (!tarnel::test::leases_available_in(away)) GTEST_SKIP() << "no leases on " << away;
  const int64_t id = converted_job(false, {"Receipt.pdf"});
  const fs::path kept = away / "Originals" / "Receipt.jpg";
  fs::create_directories(kept.parent_path());
  fs::copy_file(docs / "Receipt.jpg", kept);
  fs::remove(docs / "Receipt.jpg");
  exec("UPDATE conversion_files SET path = '" + kept.string() + "', file_id = '" +
       platform::file_identity(kept).value_or("") + "' WHERE role = 'original'");
  std::string error;
  {
    const tarnel::test::WritesKeptNowhere late(kept.parent_path());
    error = undo_error(id);
  }
  EXPECT_TRUE(error.starts_with("Undo failed: the file was moved to " + (docs / "Receipt.jpg").string()))
      << error;
  EXPECT_EQ(read_file(docs / "Receipt.jpg"), "jpeg bytes");
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(docs / "Receipt.pdf"));
  EXPECT_EQ(status(id), "undone");
  EXPECT_EQ(column(id, "reason"), error);
  EXPECT_EQ(column(id, "current_path"), (docs / "Receipt.jpg").string());
  auto list = store::list_conversion_files(*db, id);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().path, (docs / "Receipt.jpg").string());
  EXPECT_EQ(list->front().file_id, platform::file_identity(docs / "Receipt.jpg"));
}

TEST_F(ConversionUndoTest, RefusedBeforeAnythingMoves) {
  // A new file where the original would go back.
  int64_t id = converted_job(true, {"Receipt.pdf"});
  write_file(docs / "Receipt.jpg", "newcomer");
  EXPECT_EQ(undo_error(id), "A file named “Receipt.jpg” already exists, so undoing would overwrite it.");
  EXPECT_EQ(status(id), "renamed");
  EXPECT_EQ(column(id, "reason"), "Converted.");
  EXPECT_EQ(read_file(docs / "Receipt.jpg"), "newcomer");
  EXPECT_TRUE(fs::exists(docs / "Receipt.pdf"));

  // The kept original was replaced.
  fs::remove_all(docs.path());
  fs::create_directories(docs.path());
  id = converted_job(true, {"Receipt.pdf"});
  replace_file(docs / "Originals" / "Receipt.jpg", "other bytes");
  EXPECT_EQ(undo_error(id),
            "The original was moved or deleted since it was converted, so the conversion cannot be undone.");
  EXPECT_EQ(status(id), "renamed");
  EXPECT_TRUE(fs::exists(docs / "Receipt.pdf"));
}

TEST_F(ConversionUndoTest, ADanglingLinkAtAnOriginalsHomeRefusesBeforeAnythingMoves) {
  // Two originals (images combined into one PDF); where the second goes back
  // a link to nowhere holds the name.
  const int64_t id = converted_job(true, {"Receipt.pdf"});
  write_file(docs / "Originals" / "Page2.jpg", "second page");
  ASSERT_TRUE(store::insert_conversion_file(
                  *db, id, store::ConversionRole::Original, docs / "Originals" / "Page2.jpg",
                  platform::file_identity(docs / "Originals" / "Page2.jpg"), docs / "Page2.jpg")
                  .ok());
  fs::create_symlink(docs / "nowhere", docs / "Page2.jpg");
  EXPECT_EQ(undo_error(id), "A file named “Page2.jpg” already exists, so undoing would overwrite it.");
  EXPECT_EQ(status(id), "renamed");
  EXPECT_EQ(read_file(docs / "Originals" / "Receipt.jpg"), "jpeg bytes");
  EXPECT_FALSE(fs::exists(docs / "Receipt.jpg"));
  EXPECT_TRUE(fs::is_symlink(docs / "Page2.jpg"));
}

TEST_F(ConversionUndoTest, ReplacedOutputIsLeftAlone) {
  const int64_t id = converted_job(false, {"Receipt.pdf"});
  replace_file(docs / "Receipt.pdf", "the user's own file");
  ASSERT_EQ(undo_error(id), "<ok>");
  EXPECT_EQ(read_file(docs / "Receipt.pdf"), "the user's own file");
  EXPECT_EQ(column(id, "reason"), "Conversion undone.");
}

}  // namespace
}  // namespace tarnel::pipeline::test
