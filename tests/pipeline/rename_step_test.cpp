// The rename step on real files: free names and counters, the path budget,
// the identity check, and names that differ only in letter case (two files
// on Linux, never one taken for the other).
#include "pipeline/rename_step.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <stdexcept>

#include "job_fixture.h"
#include "naming/template.h"
#include "platform/file_identity.h"
#include "platform/fsops.h"
#include "platform/move_seams.h"
#include "small_tmpfs.h"
#include "writes_kept_nowhere.h"

namespace tarnel::pipeline::test {
namespace {

using Kind = RenameOutcome::Kind;
using tarnel::test::read_file;
using tarnel::test::write_file;

// A folder on the tmpfs of /dev/shm, another file system than the
// documents', for as long as it lives.
struct AwayDir {
  AwayDir() {
    std::string made = "/dev/shm/tarnel-test-XXXXXX";
    if (!::mkdtemp(made.data())) throw std::runtime_error("mkdtemp failed");
    path = made;
  }
  ~AwayDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

class RenameStepTest : public JobTest {
 protected:
  RenameOutcome rename(const fs::path& source, const fs::path& folder, const std::string& stem,
                       const std::string& ext, std::optional<ExpectedIdentity> expected = std::nullopt) {
    const int64_t id = new_job(source);
    auto r = rename_to_target(*db, id, source, folder, stem, ext, expected.value_or(facts_of(source)));
    EXPECT_TRUE(r.ok()) << r.error().display();
    last_id = id;
    return r.ok() ? *r : RenameOutcome::changed();
  }
  int64_t last_id = 0;
};

TEST_F(RenameStepTest, FreeNamesAndTheFileItself) {
  write_file(docs / "x.pdf", "one");
  write_file(docs / "x (2).pdf", "two");
  // Candidate 2 is the file itself: it already has the name.
  EXPECT_EQ(rename(docs / "x (2).pdf", docs.path(), "x", "pdf").kind, Kind::AlreadyNamed);
  EXPECT_EQ(status(last_id), "processing");  // nothing written

  write_file(docs / "y.pdf", "three");
  const auto r = rename(docs / "y.pdf", docs.path(), "x", "pdf");
  ASSERT_EQ(r.kind, Kind::Renamed);
  EXPECT_EQ(r.path, docs / "x (3).pdf");
  EXPECT_EQ(read_file(docs / "x (3).pdf"), "three");
  EXPECT_EQ(status(last_id), "renamed");
}

// The folders a rename makes among the documents (Filed/{year}) are no more
// open than the folder they are made in, whatever the umask lets through:
// under 000 a 0777 Filed would let any account swap a filed document.
TEST_F(RenameStepTest, FoldersItMakesAreNoMoreOpenThanWhereTheyAreMade) {
  struct Case {
    mode_t umask;
    mode_t documents;
    mode_t made;
  };
  const Case cases[] = {
      {000, 0755, 0755}, {000, 0700, 0700}, {000, 0750, 0750}, {022, 0775, 0755},
      {002, 0775, 0775}, {077, 0755, 0700}, {000, 0711, 0711},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << "umask " << c.umask << ", documents " << c.documents);
    const fs::path in = docs / ("in" + std::to_string(n++));
    fs::create_directories(in);
    ASSERT_EQ(::chmod(in.c_str(), c.documents), 0);
    write_file(docs / "bill.pdf", "bill");
    const mode_t before = ::umask(c.umask);
    const auto r = rename(docs / "bill.pdf", in / "Filed" / "2024", "bill", "pdf");
    ::umask(before);
    ASSERT_EQ(r.kind, Kind::Renamed);
    for (const fs::path& made : {in / "Filed", in / "Filed" / "2024"}) {
      struct stat st {};
      ASSERT_EQ(::stat(made.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.made) << made;
    }
    ASSERT_EQ(::chmod(in.c_str(), 0755), 0);
  }
}

// In a shared folder (1777) another account may have made "Filed" (or a
// link to a folder of theirs) before the user's first filing: nothing is
// filed into a folder another account owns or can write in, whatever the
// umask; the file stays, nothing is made inside theirs, and the sentence
// names the folder at fault. The folders the program makes there itself are
// never writable by others, so the next filing trusts them.
TEST_F(RenameStepTest, AFolderOfAnotherUserInASharedFolderIsNeverFiledInto) {
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* what;
    std::function<void(const fs::path& shared)> plant;
    const char* refused_at;  // relative to the shared folder; empty: filed
    const char* why;
  };
  const auto made = [](const fs::path& folder, mode_t mode, uid_t owner) {
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
  };
  const Case cases[] = {
      {"their Filed, open to all", [&](const fs::path& d) { made(d / "Filed", 0777, kOther); }, "Filed",
       "belongs to another user"},
      {"their Filed, closed to the user", [&](const fs::path& d) { made(d / "Filed", 0755, kOther); },
       "Filed", "belongs to another user"},
      {"their Filed and year",
       [&](const fs::path& d) {
         made(d / "Filed", 0777, kOther);
         made(d / "Filed" / "2024", 0777, kOther);
       },
       "Filed/2024", "belongs to another user"},
      {"the user's Filed, their year",
       [&](const fs::path& d) {
         made(d / "Filed", 0755, 0);
         made(d / "Filed" / "2024", 0755, kOther);
       },
       "Filed/2024", "belongs to another user"},
      {"the user's Filed, open to all", [&](const fs::path& d) { made(d / "Filed", 0777, 0); }, "Filed",
       "other users can change the folder"},
      {"the user's year, open to all",
       [&](const fs::path& d) {
         made(d / "Filed", 0755, 0);
         made(d / "Filed" / "2024", 0757, 0);
       },
       "Filed/2024", "other users can change the folder"},
      {"a link of the user's to their folder",
       [&](const fs::path& d) {
         made(d / "theirs" / "2024", 0777, kOther);
         made(d / "theirs", 0777, kOther);
         fs::create_directory_symlink(d / "theirs", d / "Filed");
       },
       "Filed/2024", "belongs to another user"},
      // Filed made by the user in an older run as open as the shared folder
      // (sticky, so nobody else moves what is in it): its year is the
      // user's, and the user's alone.
      {"the user's sticky Filed", [&](const fs::path& d) { made(d / "Filed", 01777, 0); }, "", ""},
      {"nothing there yet", [](const fs::path&) {}, "", ""},
  };
  int n = 0;
  for (const mode_t umask : {000, 002, 022, 077}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << ", umask " << std::oct << umask);
      const fs::path shared = docs / ("shared" + std::to_string(n++));
      made(shared, 01777, 0);
      c.plant(shared);
      const fs::path bill = shared / "bill.pdf";
      write_file(bill, "bill");
      const mode_t before = ::umask(umask);
      const int64_t id = new_job(bill);
      const auto r =
          rename_to_target(*db, id, bill, shared / "Filed" / "2024", "Invoice", "pdf", facts_of(bill));
      ::umask(before);
      if (*c.refused_at) {
        ASSERT_FALSE(r.ok());
        const fs::path at = shared / c.refused_at;
        const std::string why = std::string(c.why) == "belongs to another user"
                                    ? "Move failed: the folder " + at.string() + " belongs to another user"
                                    : "Move failed: other users can change the folder " + at.string();
        EXPECT_EQ(r.error().display(), why);
        EXPECT_EQ(read_file(bill), "bill");
        EXPECT_EQ(status(id), "processing");
        EXPECT_FALSE(fs::exists(shared / "Filed" / "2024" / "Invoice.pdf"));
        continue;
      }
      ASSERT_TRUE(r.ok()) << r.error().display();
      ASSERT_EQ(r->kind, Kind::Renamed);
      EXPECT_EQ(read_file(shared / "Filed" / "2024" / "Invoice.pdf"), "bill");
      for (const fs::path& level : {shared / "Filed", shared / "Filed" / "2024"}) {
        struct stat st {};
        ASSERT_EQ(::stat(level.c_str(), &st), 0);
        if (level == shared / "Filed" && st.st_mode & S_ISVTX) continue;  // planted as it is
        EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << level;
      }
    }
  }
}

TEST_F(RenameStepTest, LetterCaseMakesTwoFiles) {
  // The only difference is letter case: renamed, since on Linux that is
  // another name.
  write_file(docs / "INVOICE.PDF", "doc");
  auto r = rename(docs / "INVOICE.PDF", docs.path(), "invoice", "pdf");
  ASSERT_EQ(r.kind, Kind::Renamed);
  EXPECT_EQ(read_file(docs / "invoice.pdf"), "doc");

  // A different file named like the target in other case is never taken for
  // the source, nor replaced.
  write_file(docs / "REPORT.pdf", "source");
  write_file(docs / "report.pdf", "someone else");
  r = rename(docs / "REPORT.pdf", docs.path(), "report", "pdf");
  ASSERT_EQ(r.kind, Kind::Renamed);
  EXPECT_EQ(r.path, docs / "report (2).pdf");
  EXPECT_EQ(read_file(docs / "report.pdf"), "someone else");
}

TEST_F(RenameStepTest, PathBudgetLeavesNoFreeName) {
  // 240 characters of folder path with the extension pdf: budget 0.
  fs::path folder = docs.path();
  while (folder.string().size() + 10 < 240) folder /= "a123456789";
  folder /= std::string(240 - folder.string().size() - 1, 'b');
  ASSERT_EQ(folder.string().size(), 240u);
  write_file(docs / "a.pdf", "doc");
  EXPECT_EQ(rename(docs / "a.pdf", folder, "Name", "pdf").kind, Kind::NoFreeName);
  EXPECT_TRUE(fs::exists(docs / "a.pdf"));
}

TEST_F(RenameStepTest, ALongNameOfWideCharactersIsMadeAsThePreviewShowsIt) {
  // A vendor of 120 CJK characters (360 bytes) through "{vendor}_{date}":
  // the name, its extension and any counter fit Linux's 255 bytes.
  store::DocFields fields;
  std::string vendor;
  for (int i = 0; i < 120; ++i) vendor += "東";
  fields.vendor = vendor;
  fields.date = store::DocDate{2026, 3, 2};
  const auto rendered = naming::render_name_template("{vendor}_{date}", fields);
  ASSERT_TRUE(rendered);
  const std::string shown = naming::join_file_name(rendered->stem, "pdf");

  write_file(docs / "scan.pdf", "first");
  auto r = rename(docs / "scan.pdf", docs.path(), rendered->stem, "pdf");
  ASSERT_EQ(r.kind, Kind::Renamed);
  EXPECT_EQ(r.path, docs / shown);
  EXPECT_EQ(read_file(docs / shown), "first");

  write_file(docs / "again.pdf", "second");
  r = rename(docs / "again.pdf", docs.path(), rendered->stem, "pdf");
  ASSERT_EQ(r.kind, Kind::Renamed);
  EXPECT_EQ(r.path.filename().string(), shown.substr(0, shown.size() - 4) + " (2).pdf");
  EXPECT_EQ(read_file(r.path), "second");
}

TEST_F(RenameStepTest, IdentityCheck) {
  write_file(docs / "a.pdf", "doc");
  const auto now = facts_of(docs / "a.pdf");
  struct Case {
    const char* what;
    ExpectedIdentity expected;
    Kind kind;
  };
  ExpectedIdentity other_size = now, other_time = now, other_id = now, unknown_then = now;
  other_size.size += 1;
  other_time.modified_ns += 1;
  other_id.file_id = "dev:0:0:ino:1";
  unknown_then.file_id.reset();
  const Case cases[] = {
      {"size", other_size, Kind::Changed},
      {"time", other_time, Kind::Changed},
      {"identity", other_id, Kind::Changed},
      {"identity unknown then, known now", unknown_then, Kind::Changed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rename(docs / "a.pdf", docs.path(), "b", "pdf", c.expected).kind, c.kind) << c.what;
  EXPECT_TRUE(fs::exists(docs / "a.pdf"));
  // Gone since: changed, not an error.
  const int64_t id = new_job(docs / "a.pdf");
  fs::remove(docs / "a.pdf");
  auto gone = rename_to_target(*db, id, docs / "a.pdf", docs.path(), "b", "pdf", now);
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(gone->kind, Kind::Changed);
}

TEST_F(RenameStepTest, AFileChangedWhileMovedToAnotherDriveStaysAndTheUserIsTold) {
  // The folder rule leads to another file system (the tmpfs of /dev/shm); an
  // editor saves the file while it is being copied there.
  const AwayDir away_dir;
  const std::string away = away_dir.path;
  write_file(docs / "scan.pdf", "as analysed");
  const int64_t id = new_job(docs / "scan.pdf");
  platform::set_move_step_hook([&](platform::MoveStep step) {
    if (step != platform::MoveStep::Copied) return;
    write_file(docs / ".scan.pdf.tmp", "saved meanwhile");
    fs::rename(docs / ".scan.pdf.tmp", docs / "scan.pdf");
  });
  auto r = rename_to_target(*db, id, docs / "scan.pdf", away, "Filed", "pdf", facts_of(docs / "scan.pdf"));
  platform::set_move_step_hook(nullptr);

  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "The file changed while it was being moved, so it stays where it is.");
  EXPECT_EQ(read_file(docs / "scan.pdf"), "saved meanwhile");
  EXPECT_TRUE(fs::is_empty(away));
  EXPECT_EQ(column(id, "target_path"), std::nullopt);
}

TEST_F(RenameStepTest, AMoveThatStandsWithoutWhatAProgramWroteLeavesTheJobWhereTheFileIs) {
  // The folder rule leads to another file system (the tmpfs of /dev/shm). A
  // program opens the file for writing just as the move removed the source,
  // and from then on neither drive takes a new name (both full): the move
  // stands, the older version at the target, and the job fails there.
  const AwayDir away_dir;
  const std::string away = away_dir.path;
  write_file(docs / "scan.pdf", "as analysed");
  if (!tarnel::test::leases_available_in(docs.path())) GTEST_SKIP() << "no leases on " << docs.path();
  const int64_t id = new_job(docs / "scan.pdf");
  Result<RenameOutcome> r = RenameOutcome::changed();
  {
    const tarnel::test::WritesKeptNowhere late(docs.path());
    r = rename_to_target(*db, id, docs / "scan.pdf", away, "Filed", "pdf", facts_of(docs / "scan.pdf"));
  }

  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_EQ(r->kind, Kind::Failed);
  const fs::path filed = fs::path(away) / "Filed.pdf";
  EXPECT_EQ(r->path, filed);
  EXPECT_TRUE(r->text.starts_with("Move failed: the file was moved to " + filed.string())) << r->text;
  EXPECT_EQ(read_file(filed), "as analysed");
  EXPECT_FALSE(fs::exists(docs / "scan.pdf"));
  EXPECT_EQ(column(id, "status"), "failed");
  EXPECT_EQ(column(id, "current_path"), filed.string());
  EXPECT_EQ(column(id, "file_id"), platform::file_identity(filed));
  EXPECT_EQ(column(id, "reason"), r->text);
  EXPECT_EQ(column(id, "target_path"), std::nullopt);
}

// The sentence names what failed: a new name in the file's own folder is a
// rename, one in another folder a move; a move to a full disk (a small tmpfs
// filled up) is never called a rename.
TEST_F(RenameStepTest, AFailureNamesTheStepThatFailed) {
  tarnel::test::SmallTmpfs full_disk(1);
  struct Case {
    const char* what;
    std::function<fs::path()> folder;
    bool refuse_names;  // the rename call answers ENOSPC, as a full folder may
    const char* text;
  };
  const Case cases[] = {
      {"a rename in its folder", [&] { return docs.path(); }, true,
       "Rename failed: No space left on device (os error 28)"},
      {"a move to another folder", [&] { return docs / "Filed"; }, true,
       "Move failed: No space left on device (os error 28)"},
      {"a move to a full disk", [&] { return full_disk / "Filed"; }, false,
       "Move failed: No space left on device (os error 28)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.refuse_names && !full_disk.mounted()) {
      std::cout << "skipped: " << full_disk.why_not() << "\n";
      continue;
    }
    const fs::path folder = c.folder();
    fs::create_directories(folder);
    if (!c.refuse_names) full_disk.fill();
    write_file(docs / "scan.pdf", "as analysed");
    const int64_t id = new_job(docs / "scan.pdf");
    if (c.refuse_names)
      platform::set_rename_calls({.renameat2 =
                                      [](int, const char*, int, const char*, unsigned) {
                                        errno = ENOSPC;
                                        return -1;
                                      },
                                  .linkat = {}});
    auto r =
        rename_to_target(*db, id, docs / "scan.pdf", folder, "Filed", "pdf", facts_of(docs / "scan.pdf"));
    platform::set_rename_calls({});
    full_disk.release_filler();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), c.text);
    EXPECT_EQ(read_file(docs / "scan.pdf"), "as analysed");
    EXPECT_FALSE(fs::exists(folder / "Filed.pdf"));
    fs::remove(docs / "scan.pdf");
  }
}

// A program writes to the file as it is moved to another drive, and only
// the source's drive is full: the move stands with a second version beside
// the moved file, and the job says where that is.
TEST_F(RenameStepTest, ASecondVersionKeptBesideTheMovedFileIsNamedInTheJob) {
  const AwayDir away_dir;
  const fs::path away = away_dir.path;
  write_file(docs / "scan.pdf", "as analysed");
  if (!tarnel::test::leases_available_in(docs.path())) GTEST_SKIP() << "no leases on " << docs.path();
  const int64_t id = new_job(docs / "scan.pdf");
  Result<RenameOutcome> r = RenameOutcome::changed();
  {
    const tarnel::test::WritesKeptBesideTarget late(docs.path());
    r = rename_to_target(*db, id, docs / "scan.pdf", away, "Filed", "pdf", facts_of(docs / "scan.pdf"));
  }
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_EQ(r->kind, Kind::Renamed);
  EXPECT_EQ(r->path, away / "Filed.pdf");
  const std::string told =
      "A program wrote to “Filed.pdf” as it was moved; what it wrote is kept beside it as "
      "“Filed (2).pdf”.";
  EXPECT_EQ(r->text, told);
  EXPECT_EQ(column(id, "status"), "renamed");
  EXPECT_EQ(column(id, "reason"), told);
  EXPECT_EQ(read_file(away / "Filed.pdf"), "as analysed");
  EXPECT_TRUE(fs::exists(away / "Filed (2).pdf"));
  EXPECT_FALSE(fs::exists(docs / "scan.pdf"));
}

}  // namespace
}  // namespace tarnel::pipeline::test
