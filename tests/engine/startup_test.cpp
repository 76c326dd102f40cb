// Start-up recovery of interrupted jobs and the catch-up of files that
// arrived while the program was closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "convert/placing.h"
#include "convert/requests.h"
#include "engine/startup.h"
#include "engine/worker.h"
#include "engine_fixture.h"
#include "killed_child.h"
#include "pipeline/approve.h"
#include "pipeline/undo.h"
#include "platform/file_identity.h"
#include "platform/fsops.h"
#include "platform/mount_places.h"
#include "platform/move_seams.h"
#include "store/conversion_files.h"
#include "store/job_reads.h"
#include "store/jobs.h"
#include "store/moves.h"
#include "store/temporaries.h"
#include "sync_faults.h"

namespace tarnel::engine::test {
namespace {

class RecoveryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder_id = add_folder(docs.path());
  }

  // A job in `status` for `path` with the file's identity, size and time as
  // recorded when it was taken.
  int64_t job(const fs::path& path, const std::string& status,
              std::optional<fs::path> target = std::nullopt) {
    store::FileFacts facts;
    facts.file_id = platform::file_identity(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      facts.size = st.st_size;
      facts.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    auto id = store::insert_job(*store, folder_id, path, facts);
    EXPECT_TRUE(id.ok());
    // The intent of a rename, as the rename step records it before the move.
    if (target) {
      EXPECT_TRUE(store::set_job_renaming_to(*store, *id, path, *target, facts).ok());
    }
    // Left by a run that ended: no live actor holds it.
    exec("UPDATE jobs SET status = '" + status + "', actor = NULL WHERE id = " + std::to_string(*id));
    return *id;
  }

  std::string column(int64_t id, const std::string& name) {
    return text("SELECT " + name + " FROM jobs WHERE id = " + std::to_string(id)).value_or("NULL");
  }

  int64_t folder_id = 0;
};

TEST_F(RecoveryTest, InterruptedJobsWhoseFilesExistAreSentAgainNewestFirst) {
  tarnel::test::write_file(docs / "a.pdf", "a");
  tarnel::test::write_file(docs / "b.pdf", "b");
  int64_t older = job(docs / "a.pdf", "processing");
  int64_t newer = job(docs / "b.pdf", "renaming");  // no target, no conversion
  recover_interrupted_jobs(*engine);

  auto messages = drain_channel();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].job_id, newer);
  EXPECT_EQ(messages[1].job_id, older);
  EXPECT_EQ(messages[1].path, docs / "a.pdf");
  EXPECT_EQ(messages[1].folder_id, folder_id);
  EXPECT_EQ(messages[0].recovered_from, store::JobStatus::Renaming);
  EXPECT_EQ(messages[1].recovered_from, store::JobStatus::Processing);
  EXPECT_FALSE(messages[0].from_scan);
}

TEST_F(RecoveryTest, InterruptedMovesAreFinishedOrFailed) {
  // Moved with its identity (same file system).
  tarnel::test::write_file(docs / "moved.pdf", "m");
  int64_t moved = job(docs / "moved.pdf", "renaming", docs / "Done" / "moved.pdf");
  fs::create_directory(docs / "Done");
  fs::rename(docs / "moved.pdf", docs / "Done" / "moved.pdf");

  // Copied to another file system: a new identity, the same size and time.
  tarnel::test::write_file(docs / "copied.pdf", "copy me");
  int64_t copied = job(docs / "copied.pdf", "renaming", docs / "Done" / "copied.pdf");
  fs::copy_file(docs / "copied.pdf", docs / "Done" / "copied.pdf");
  fs::last_write_time(docs / "Done" / "copied.pdf", fs::last_write_time(docs / "copied.pdf"));
  fs::remove(docs / "copied.pdf");

  // A different file at the target: not ours.
  tarnel::test::write_file(docs / "other.pdf", "original");
  int64_t other = job(docs / "other.pdf", "renaming", docs / "Done" / "other.pdf");
  fs::remove(docs / "other.pdf");
  tarnel::test::write_file(docs / "Done" / "other.pdf", "someone else's file");

  tarnel::test::write_file(docs / "lost.pdf", "l");
  int64_t lost = job(docs / "lost.pdf", "processing");
  fs::remove(docs / "lost.pdf");

  recover_interrupted_jobs(*engine);
  EXPECT_TRUE(drain_channel().empty());
  EXPECT_EQ(column(moved, "status || '|' || reason || '|' || current_path"),
            "renamed|Recovered after an interruption.|" + (docs / "Done" / "moved.pdf").string());
  EXPECT_EQ(column(moved, "target_path"), "NULL");
  EXPECT_EQ(column(copied, "status || '|' || current_path"),
            "renamed|" + (docs / "Done" / "copied.pdf").string());
  EXPECT_EQ(column(copied, "file_id"), *platform::file_identity(docs / "Done" / "copied.pdf"));
  for (int64_t id : {other, lost}) {
    EXPECT_EQ(column(id, "status || '|' || reason"), "failed|The file disappeared while being processed.");
  }
}

// A conversion cut off on a stick that is away at the next start, its
// folder left behind (here: not there at all): its file is not gone, so the
// job is left as it is, and so is the record of its temporaries, for the
// round that sees the stick back.
TEST_F(RecoveryTest, AJobOnAStickThatIsAwayWaitsForIt) {
  const std::string user = platform::read_mount_tables().user;
  const fs::path stick = fs::path("/media") / (user.empty() ? "nobody" : user) / "TARNEL-AWAY-STICK";
  if (fs::exists(stick)) GTEST_SKIP() << stick << " exists";
  const fs::path file = stick / "scan.pdf";
  auto id = store::insert_job(*store, folder_id, file, {});
  ASSERT_TRUE(id.ok());
  exec("UPDATE jobs SET status = 'renaming', convert_format = 'pdf', actor = NULL WHERE id = " +
       std::to_string(*id));
  exec("INSERT INTO temporaries (folder, tag) VALUES (" + quoted(stick.string()) + ", '" +
       std::to_string(*id) + "-1-2')");

  recover_interrupted_jobs(*engine);
  EXPECT_TRUE(drain_channel().empty());
  EXPECT_EQ(column(*id, "status || '|' || ifnull(reason, '-') || '|' || convert_format"), "renaming|-|pdf");
  EXPECT_EQ(count("SELECT COUNT(*) FROM temporaries"), 1);
}

TEST_F(RecoveryTest, AMoveKilledDuringItsCopyLeavesNoCopyBehind) {
  // The document waits on another file system (tmpfs) and was being filed
  // into the documents folder when the program was killed.
  const fs::path shm = "/dev/shm/tarnel-recovery-" + std::to_string(::getpid());
  fs::create_directories(shm);
  const fs::path source = shm / "big.pdf";
  const std::string content(64 << 20, 'p');
  tarnel::test::write_file(source, content);
  fs::create_directories(docs / "Done");
  tarnel::test::write_file(docs / "Done" / ".hidden-notes", "theirs");
  const int64_t id = job(source, "renaming", docs / "Done" / "big.pdf");
  const bool killed = tarnel::test::killed_after_first_creation(
      docs / "Done", [&] { (void)platform::move_file(source, docs / "Done" / "big.pdf"); });
  if (!killed) {
    fs::remove_all(shm);
    GTEST_SKIP() << "the move ended before it could be killed";
  }
  ASSERT_EQ(std::distance(fs::directory_iterator(docs / "Done"), fs::directory_iterator()), 2);

  recover_interrupted_jobs(*engine);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(docs / "Done")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{".hidden-notes"});
  EXPECT_EQ(tarnel::test::read_file(source), content);
  auto messages = drain_channel();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].job_id, id);
  fs::remove_all(shm);
}

TEST_F(RecoveryTest, AMoveCutOffBeforeItsSourceWentIsFinishedNotFiledTwice) {
  // The copy was placed (content, size and time of the source) but the
  // program ended before the source on the other file system was removed.
  const fs::path shm = "/dev/shm/tarnel-recovery-" + std::to_string(::getpid());
  fs::create_directories(shm);
  tarnel::test::write_file(shm / "placed.pdf", "the document");
  const int64_t placed = job(shm / "placed.pdf", "renaming", docs / "Done" / "placed.pdf");
  fs::create_directories(docs / "Done");
  fs::copy_file(shm / "placed.pdf", docs / "Done" / "placed.pdf");
  fs::last_write_time(docs / "Done" / "placed.pdf", fs::last_write_time(shm / "placed.pdf"));
  // A file at the target that is not a copy of the source leaves both alone.
  tarnel::test::write_file(shm / "other.pdf", "the other document");
  const int64_t other = job(shm / "other.pdf", "renaming", docs / "Done" / "other.pdf");
  tarnel::test::write_file(docs / "Done" / "other.pdf", "the other documenT");
  fs::last_write_time(docs / "Done" / "other.pdf", fs::last_write_time(shm / "other.pdf"));

  recover_interrupted_jobs(*engine);
  EXPECT_FALSE(fs::exists(shm / "placed.pdf"));
  EXPECT_EQ(tarnel::test::read_file(docs / "Done" / "placed.pdf"), "the document");
  EXPECT_EQ(column(placed, "status || '|' || current_path"),
            "renamed|" + (docs / "Done" / "placed.pdf").string());
  EXPECT_EQ(tarnel::test::read_file(shm / "other.pdf"), "the other document");
  EXPECT_EQ(tarnel::test::read_file(docs / "Done" / "other.pdf"), "the other documenT");
  auto messages = drain_channel();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].job_id, other);
  fs::remove_all(shm);
}

// Runs a move of `from` to `to` in a child process that is killed (kill -9)
// the moment the source has been set aside under its hidden name, before the
// move could remove it. True when it was killed there.
bool killed_at_set_aside(const fs::path& from, const fs::path& to) {
  return tarnel::test::killed_at_move_step(platform::MoveStep::SetAside,
                                           [&] { (void)platform::move_file(from, to); });
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RecoveryTest, AMoveCutOffAfterItsSourceWasSetAsideLeavesOneDocument) {
  // The document waits on another file system (tmpfs) and was being filed
  // into the documents folder; the program ended once the source was set
  // aside beside its own name and before it was removed. The hidden source
  // goes when the placed copy holds its bytes; otherwise it is the document
  // and gets its name back (a free one when its own is taken), and the job
  // is processed again.
  struct Case {
    const char* what;
    std::function<void(const fs::path& source, const fs::path& target)> meanwhile;
    bool renamed;                     // the job is settled at the target
    std::vector<std::string> source;  // what the source's folder holds
    std::string back;                 // the name the document has there, if any
  };
  const Case cases[] = {
      {"cut off", [](const fs::path&, const fs::path&) {}, true, {}, ""},
      {"the placed copy was edited since",
       [](const fs::path&, const fs::path& target) { tarnel::test::write_file(target, "edited"); },
       false,
       {"scan.pdf"},
       "scan.pdf"},
      {"the placed copy is gone",
       [](const fs::path&, const fs::path& target) { fs::remove(target); },
       false,
       {"scan.pdf"},
       "scan.pdf"},
      {"the name was taken and the copy is gone",
       [](const fs::path& source, const fs::path& target) {
         fs::remove(target);
         tarnel::test::write_file(source, "a new file");
       },
       false,
       {"scan (2).pdf", "scan.pdf"},
       "scan (2).pdf"},
  };
  const std::string content(1 << 20, 'd');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path shm = "/dev/shm/tarnel-recovery-" + std::to_string(::getpid());
    fs::create_directories(shm);
    fs::create_directories(docs / "Done");
    const fs::path source = shm / "scan.pdf";
    const fs::path target = docs / "Done" / "Scan.pdf";
    tarnel::test::write_file(source, content);
    const int64_t id = job(source, "renaming", target);
    ASSERT_TRUE(killed_at_set_aside(source, target));
    ASSERT_EQ(names_in(shm).size(), 1u);
    ASSERT_TRUE(names_in(shm)[0].starts_with(".tarnel-moving-")) << names_in(shm)[0];
    c.meanwhile(source, target);

    recover_interrupted_jobs(*engine);
    EXPECT_EQ(names_in(shm), c.source);
    auto messages = drain_channel();
    if (c.renamed) {
      EXPECT_EQ(column(id, "status || '|' || current_path"), "renamed|" + target.string());
      EXPECT_TRUE(tarnel::test::read_file(target) == content);
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_TRUE(tarnel::test::read_file(shm / c.back) == content);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].job_id, id);
      EXPECT_EQ(messages[0].path, shm / c.back);
      // The job says where the document is before it is processed again,
      // and a run cut off once more finds it there, not the file that took
      // its name.
      EXPECT_EQ(column(id, "current_path || '|' || IFNULL(target_path, 'none')"),
                (shm / c.back).string() + "|none");
      EXPECT_EQ(column(id, "file_id"), platform::file_identity(shm / c.back).value_or("none"));
      exec("UPDATE jobs SET actor = NULL WHERE id = " + std::to_string(id));
      recover_interrupted_jobs(*engine);
      messages = drain_channel();
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].path, shm / c.back);
      EXPECT_EQ(names_in(shm), c.source);
    }
    fs::remove_all(shm);
    fs::remove_all(docs / "Done");
    exec("DELETE FROM jobs");
  }
}

TEST_F(RecoveryTest, HiddenFilesOfOtherMovesAndOthersAreNotTouched) {
  // The recovery of one move settles only the set-aside source of that
  // move: one left by a move of another file (no job of this run), and
  // someone else's hidden files, stay as they are.
  const fs::path shm = "/dev/shm/tarnel-recovery-" + std::to_string(::getpid());
  fs::create_directories(shm);
  fs::create_directories(docs / "Done");
  tarnel::test::write_file(shm / "scan.pdf", "the document");
  tarnel::test::write_file(shm / "other.pdf", "another document");
  const int64_t id = job(shm / "scan.pdf", "renaming", docs / "Done" / "Scan.pdf");
  ASSERT_TRUE(killed_at_set_aside(shm / "other.pdf", docs / "Done" / "Other.pdf"));
  ASSERT_TRUE(killed_at_set_aside(shm / "scan.pdf", docs / "Done" / "Scan.pdf"));
  // Someone else's, with the bytes of the placed copy.
  tarnel::test::write_file(shm / ".tarnel-moving-notes", "the document");
  const auto before = names_in(shm);
  ASSERT_EQ(before.size(), 3u);

  recover_interrupted_jobs(*engine);
  EXPECT_EQ(column(id, "status"), "renamed");
  auto after = names_in(shm);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(after[0].starts_with(".tarnel-moving-")) << "the move of other.pdf";
  EXPECT_EQ(tarnel::test::read_file(shm / after[0]), "another document");
  EXPECT_EQ(after[1], ".tarnel-moving-notes");
  fs::remove_all(shm);
}

class ConversionRecoveryTest : public RecoveryTest {
 protected:
  // A job renamed to docs/scan.jpg and converting it to PDF, with its first
  // output placed and recorded.
  int64_t converting(bool with_original) {
    tarnel::test::write_file(docs / "scan.jpg", "jpeg bytes");
    int64_t id = job(docs / "scan.jpg", "renaming");
    exec("UPDATE jobs SET convert_format = 'pdf' WHERE id = " + std::to_string(id));
    tarnel::test::write_file(docs / "scan - page 1.pdf", "pdf bytes");
    EXPECT_TRUE(store::set_job_target_path(*store, id, docs / "scan - page 1.pdf").ok());
    EXPECT_TRUE(
        store::insert_conversion_file(*store, id, store::ConversionRole::Output, docs / "scan - page 1.pdf",
                                      platform::file_identity(docs / "scan - page 1.pdf"), std::nullopt)
            .ok());
    if (with_original) {
      EXPECT_TRUE(store::insert_conversion_file(*store, id, store::ConversionRole::Original,
                                                docs / "scan.jpg", platform::file_identity(docs / "scan.jpg"),
                                                docs / "scan.jpg")
                      .ok());
    }
    return id;
  }
  int64_t rows(int64_t id, const std::string& role) {
    return count("SELECT COUNT(*) FROM conversion_files WHERE job_id = " + std::to_string(id) +
                 " AND role = '" + role + "'");
  }
};

TEST_F(ConversionRecoveryTest, AFinishedOutputSettlesTheJobAsRenamed) {
  int64_t id = converting(false);
  std::string other_temp = ".tarnel-convert-" + std::to_string(id + 100) + "-1-2-0.tmp";
  tarnel::test::write_file(docs / other_temp, "another job's");
  recover_interrupted_jobs(*engine);

  EXPECT_EQ(column(id, "status || '|' || reason || '|' || current_path"),
            "renamed|Recovered after an interruption.|" + (docs / "scan - page 1.pdf").string());
  EXPECT_EQ(rows(id, "original"), 1);
  EXPECT_EQ(text("SELECT home FROM conversion_files WHERE role = 'original'"), (docs / "scan.jpg").string());
  EXPECT_TRUE(fs::exists(docs / other_temp));
  EXPECT_TRUE(drain_channel().empty());
}

TEST_F(ConversionRecoveryTest, APartlyPlacedConversionIsUndoneAndProcessedAgain) {
  int64_t id = converting(false);
  // Page 2 was still waiting under its temporary name.
  std::string temp = ".tarnel-convert-" + std::to_string(id) + "-77-300-1.tmp";
  tarnel::test::write_file(docs / temp, "page 2");
  recover_interrupted_jobs(*engine);

  EXPECT_FALSE(fs::exists(docs / temp));
  EXPECT_FALSE(fs::exists(docs / "scan - page 1.pdf"));  // in the Trash
  EXPECT_TRUE(fs::exists(docs / "scan.jpg"));
  EXPECT_EQ(rows(id, "output") + rows(id, "original"), 0);
  EXPECT_EQ(column(id, "status || '|' || coalesce(convert_format, '-') || '|' || coalesce(target_path, '-')"),
            "renaming|-|-");
  auto messages = drain_channel();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].job_id, id);
}

TEST_F(ConversionRecoveryTest, AConversionOnRequestWithoutOutputIsDeleted) {
  int64_t id = converting(true);
  fs::remove(docs / "scan - page 1.pdf");
  exec("UPDATE jobs SET details = '{\"method\":\"convert\"}' WHERE id = " + std::to_string(id));
  recover_interrupted_jobs(*engine);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversion_files"), 0);
  EXPECT_TRUE(drain_channel().empty());
}

TEST_F(ConversionRecoveryTest, TemporariesOfAConversionKilledAsItWroteAreRemovedWhereverTheyAre) {
  // A conversion writes its output as a hidden temporary in its target
  // folder before any row of the job names that folder, and a conversion on
  // request first probes its folder with one. A kill then leaves them; the
  // start-up removes every one, from the record made before each was.
  const fs::path target = docs / "Filed";
  const fs::path inbox = docs / "inbox";
  fs::create_directories(target);
  fs::create_directories(inbox);
  tarnel::test::write_file(docs / "scan.txt", "text");
  tarnel::test::write_file(inbox / "notes.md", "# Notes");
  const int64_t id = job(docs / "scan.txt", "renaming");
  exec("UPDATE jobs SET convert_format = 'pdf' WHERE id = " + std::to_string(id));
  const convert::ConvertStep writes_a_big_output =
      [](convert::OutputSet& set) -> Result<std::vector<convert::TempOutput>> {
    const fs::path temp = set.next_path();
    TRY(set.write(temp, std::string(256 << 20, 'p')));
    return std::vector<convert::TempOutput>{{temp, "", convert::ConvertFormat::Pdf}};
  };
  struct Cut {
    const char* what;
    fs::path folder;
    std::function<void(store::Store&)> work;
  };
  const Cut cuts[] = {
      {"an output as it is written", target,
       [&](store::Store& db) {
         (void)convert::run_conversion(db, id, docs / "scan.txt", writes_a_big_output, target, "Scan", true);
       }},
      {"the write probe", inbox,
       [&](store::Store& db) {
         const fs::path paths[] = {inbox / "notes.md"};
         (void)convert::convert_on_request(db, paths, convert::ConvertFormat::Html);
       }},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.what);
    // The run that is cut off has a store of its own, as a run that ends.
    const bool killed = tarnel::test::killed_after_first_creation(cut.folder, [&] {
      auto opened = store::open_store(db_dir / "tarnel.db");
      if (opened.ok()) cut.work(**opened);
    });
    if (!killed) continue;  // it ended first: nothing was cut off
    recover_interrupted_jobs(*engine);
    (void)drain_channel();
    for (const auto& e : fs::directory_iterator(cut.folder))
      EXPECT_FALSE(e.path().filename().string().starts_with(".tarnel-convert-")) << e.path();
    EXPECT_EQ(count("SELECT COUNT(*) FROM temporaries"), 0);
  }
}

// What a start finds of the temporaries a run that ended recorded: each of
// the record's own goes (a file, a scratch folder with what is in it), and
// the record with them; anything else of a temporary's name (a link, a
// folder of another account's where the tests run as root) stays. A record
// whose folder cannot be listed (the stick it is on is out) stays for a
// later start, which removes the file once the folder is back.
TEST_F(RecoveryTest, TemporariesAtStartGoWithTheirRecordOnlyOnceTheyAreGone) {
  const fs::path stick = docs / "stick" / "Scans";
  const fs::path filed = docs / "Filed";
  fs::create_directories(filed);
  tarnel::test::write_file(docs / "keep.pdf", "the user's");
  const std::string tag = "8-100-2";
  const std::string name = ".tarnel-convert-" + tag;
  tarnel::test::write_file(filed / (name + "-0.tmp"), "half an output");
  fs::create_directories(filed / (name + "-scratch-0.tmp") / "xl");
  tarnel::test::write_file(filed / (name + "-scratch-0.tmp") / "xl" / "sheet1.xml", "rows");
  fs::create_symlink(docs / "keep.pdf", filed / (name + "-1.tmp"));
  tarnel::test::write_file(filed / ".tarnel-convert-8-100-22-0.tmp", "another run's");
  // A folder of that name that another account made is not the run's.
  const fs::path theirs = filed / (name + "-scratch-1.tmp");
  const bool second_user = ::geteuid() == 0;
  if (second_user) {
    tarnel::test::write_file(theirs / "their.txt", "another account's");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((theirs / "their.txt").c_str(), 65534, 65534), 0);
  }
  ASSERT_TRUE(store::record_temporaries(*store, stick, "7-100-1").ok());
  ASSERT_TRUE(store::record_temporaries(*store, filed, tag).ok());
  ASSERT_TRUE(store::record_temporaries(*store, filed, tag + "-scratch").ok());
  exec("UPDATE temporaries SET actor = NULL");

  recover_interrupted_jobs(*engine);
  EXPECT_TRUE(drain_channel().empty());
  EXPECT_FALSE(fs::exists(filed / (name + "-0.tmp")));
  EXPECT_FALSE(fs::exists(filed / (name + "-scratch-0.tmp")));
  EXPECT_TRUE(fs::is_symlink(filed / (name + "-1.tmp")));
  EXPECT_EQ(tarnel::test::read_file(docs / "keep.pdf"), "the user's");
  EXPECT_EQ(tarnel::test::read_file(filed / ".tarnel-convert-8-100-22-0.tmp"), "another run's");
  if (second_user) {
    EXPECT_EQ(tarnel::test::read_file(theirs / "their.txt"), "another account's");
  }
  EXPECT_EQ(text("SELECT group_concat(folder) FROM temporaries"), stick.string());

  // The stick is back, with the temporary on it.
  tarnel::test::write_file(stick / ".tarnel-convert-7-100-1-0.tmp", "on the stick");
  recover_interrupted_jobs(*engine);
  EXPECT_FALSE(fs::exists(stick / ".tarnel-convert-7-100-1-0.tmp"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM temporaries"), 0);
}

// The regular files below `folder`.
std::vector<fs::path> files_below(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path());
  return files;
}

TEST_F(ConversionRecoveryTest, EveryMoveCutOffIsSettledTheSameWayWhoeverAskedForIt) {
  // The document waits in an inbox on another file system (tmpfs), so each
  // move copies it and passes every step. Whoever asked for the move, a
  // kill at any step and the recovery leave one visible copy, no hidden
  // file, and a job that says where the document is; an undo cut off is
  // finished, and a conversion keeps an undo that works.
  const fs::path inbox = "/dev/shm/tarnel-recovery-" + std::to_string(::getpid());
  const std::string content(1 << 20, 'd');
  const auto converted_job = [&](const fs::path& original) {
    const int64_t id = job(original, "processing");
    exec("UPDATE jobs SET convert_format = 'pdf' WHERE id = " + std::to_string(id));
    tarnel::test::write_file(docs / "scan.pdf", "pdf bytes");
    EXPECT_TRUE(store::insert_conversion_file(*store, id, store::ConversionRole::Output, docs / "scan.pdf",
                                              platform::file_identity(docs / "scan.pdf"), std::nullopt)
                    .ok());
    return id;
  };
  const auto left_by_a_run_that_ended = [&](int64_t id) {
    exec("UPDATE jobs SET actor = NULL WHERE id = " + std::to_string(id));
  };
  struct Mover {
    const char* what;
    fs::path home;  // where the document is once undone
    std::function<int64_t()> prepare;
    std::function<void(store::Store&, int64_t)> act;
    bool undo_after;  // the recovery leaves a conversion: undo it then
  };
  const Mover movers[] = {
      {"a conversion's original", inbox / "scan.jpg",
       [&] {
         const int64_t id = converted_job(inbox / "scan.jpg");
         EXPECT_TRUE(store::set_job_converting(*store, id, "pdf").ok());
         EXPECT_TRUE(store::set_job_target_path(*store, id, docs / "scan.pdf").ok());
         left_by_a_run_that_ended(id);
         return id;
       },
       [&](store::Store& db, int64_t id) {
         const fs::path original = inbox / "scan.jpg";
         (void)convert::keep_originals(db, id, std::span(&original, 1), docs.path(), false);
       },
       true},
      {"the undo of a rename", inbox / "scan.pdf",
       [&] {
         const int64_t id = job(inbox / "scan.pdf", "processing");
         fs::create_directories(docs / "Done");
         EXPECT_TRUE(platform::move_file(inbox / "scan.pdf", docs / "Done" / "Acme.pdf").ok());
         EXPECT_TRUE(store::mark_job_renamed(*store, id, docs / "Done" / "Acme.pdf", std::nullopt).ok());
         left_by_a_run_that_ended(id);
         return id;
       },
       [](store::Store& db, int64_t id) { (void)pipeline::undo_job_change(db, id); }, false},
      {"the undo of a conversion", inbox / "scan.jpg",
       [&] {
         const int64_t id = converted_job(inbox / "scan.jpg");
         fs::create_directories(docs / "Originals");
         const fs::path kept = docs / "Originals" / "scan.jpg";
         EXPECT_TRUE(platform::move_file(inbox / "scan.jpg", kept).ok());
         EXPECT_TRUE(store::insert_conversion_file(*store, id, store::ConversionRole::Original, kept,
                                                   platform::file_identity(kept), inbox / "scan.jpg")
                         .ok());
         EXPECT_TRUE(store::mark_job_renamed(*store, id, docs / "scan.pdf", std::nullopt).ok());
         left_by_a_run_that_ended(id);
         return id;
       },
       [](store::Store& db, int64_t id) { (void)pipeline::undo_job_change(db, id); }, false},
  };
  const std::pair<const char*, platform::MoveStep> cuts[] = {
      {"its copy written", platform::MoveStep::Copied},
      {"its source set aside", platform::MoveStep::SetAside},
      {"its source removed", platform::MoveStep::Removed},
  };
  for (const Mover& mover : movers) {
    for (const auto& [cut, step] : cuts) {
      SCOPED_TRACE(std::string(mover.what) + ", cut off with " + cut);
      fs::create_directories(inbox);
      tarnel::test::write_file(mover.home, content);
      const int64_t id = mover.prepare();
      // The run that is cut off has a store of its own, as a run that ends.
      ASSERT_TRUE(tarnel::test::killed_at_move_step(step, [&] {
        auto opened = store::open_store(db_dir / "tarnel.db");
        if (opened.ok()) mover.act(**opened, id);
      }));

      recover_interrupted_jobs(*engine);
      if (mover.undo_after) {
        EXPECT_EQ(column(id, "status"), "renamed");
        const auto rows = store::list_conversion_files(*store, id);
        ASSERT_TRUE(rows.ok());
        for (const auto& row : *rows) {
          if (row.role != store::ConversionRole::Original) continue;
          EXPECT_TRUE(tarnel::test::read_file(row.path) == content) << "the row says where it is";
          EXPECT_EQ(row.file_id, platform::file_identity(row.path));
        }
        auto undone = pipeline::undo_job_change(*store, id);
        EXPECT_TRUE(undone.ok()) << undone.error().display();
      }
      EXPECT_TRUE(drain_channel().empty());
      EXPECT_EQ(column(id, "status || '|' || current_path"), "undone|" + mover.home.string());
      int copies = 0;
      for (const fs::path& folder : {inbox, docs.path()}) {
        for (const fs::path& file : files_below(folder)) {
          EXPECT_FALSE(file.filename().string().starts_with(".tarnel-")) << file;
          if (tarnel::test::read_file(file) == content) ++copies;
        }
      }
      EXPECT_EQ(copies, 1);
      EXPECT_TRUE(tarnel::test::read_file(mover.home) == content);
      EXPECT_EQ(count("SELECT COUNT(*) FROM moves"), 0);

      fs::remove_all(inbox);
      for (const auto& e : fs::directory_iterator(docs.path())) fs::remove_all(e.path());
      exec("DELETE FROM jobs");
    }
  }
}

TEST_F(RecoveryTest, AStoreFailureKeepsEarlierRepairsAndSendsNothing) {
  tarnel::test::write_file(docs / "third.pdf", "3");
  int64_t failing = job(docs / "third.pdf", "processing");
  fs::remove(docs / "third.pdf");
  tarnel::test::write_file(docs / "moved.pdf", "m");
  int64_t repaired = job(docs / "moved.pdf", "renaming", docs / "moved-done.pdf");
  fs::rename(docs / "moved.pdf", docs / "moved-done.pdf");
  tarnel::test::write_file(docs / "again.pdf", "a");
  job(docs / "again.pdf", "processing");
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON jobs WHEN OLD.id = " + std::to_string(failing) +
       " BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");

  recover_interrupted_jobs(*engine);
  EXPECT_TRUE(drain_channel().empty());
  EXPECT_EQ(column(repaired, "status"), "renamed");
  EXPECT_EQ(column(failing, "status"), "processing");
}

// The connector's undo of a job the recovery has read but not reached yet:
// its claim made the job "renaming", it moved the file back, wrote "undone"
// and exited. A trigger on the recovery's write to a newer job lands that
// "undone" between the recovery's read and its writes to each job here, one
// job for every kind of write the recovery makes.
TEST_F(ConversionRecoveryTest, AJobUndoneAfterTheRecoveryReadItKeepsTheUndo) {
  // Its file is gone from where the job last saw it: failing it.
  tarnel::test::write_file(docs / "Acme.pdf", "a");
  const int64_t gone = job(docs / "Acme.pdf", "renaming");
  fs::rename(docs / "Acme.pdf", docs / "scan-a.pdf");
  // A move that had arrived: renaming it at the target.
  tarnel::test::write_file(docs / "b.pdf", "b");
  const int64_t moved = job(docs / "b.pdf", "renaming", docs / "Done" / "b.pdf");
  fs::create_directory(docs / "Done");
  fs::rename(docs / "b.pdf", docs / "Done" / "b.pdf");
  // A conversion with one output placed: recording the original, renaming.
  const int64_t converted = converting(false);
  // A conversion on request whose output is gone: deleting the job.
  tarnel::test::write_file(docs / "photo.png", "png bytes");
  const int64_t requested = job(docs / "photo.png", "renaming");
  exec("UPDATE jobs SET convert_format = 'pdf', details = '{\"method\":\"convert\"}' WHERE id = " +
       std::to_string(requested));
  ASSERT_TRUE(store::insert_conversion_file(*store, requested, store::ConversionRole::Output,
                                            docs / "photo.pdf", std::string("gone"), std::nullopt)
                  .ok());
  // The newest job, which the recovery reaches first.
  tarnel::test::write_file(docs / "first.pdf", "f");
  const int64_t first = job(docs / "first.pdf", "processing");
  fs::remove(docs / "first.pdf");

  const std::string targets = fmt::format("{}, {}, {}, {}", gone, moved, converted, requested);
  exec("CREATE TRIGGER connector_undo AFTER UPDATE ON jobs WHEN NEW.id = " + std::to_string(first) +
       " BEGIN UPDATE jobs SET status = 'undone', reason = 'Rename undone.', actor = NULL WHERE id IN (" +
       targets + "); END");
  const int64_t rows_before = count("SELECT COUNT(*) FROM conversion_files");

  recover_interrupted_jobs(*engine);
  EXPECT_EQ(column(first, "status"), "failed");
  for (const int64_t id : {gone, moved, converted, requested})
    EXPECT_EQ(column(id, "status || '|' || reason"), "undone|Rename undone.") << "job " << id;
  EXPECT_EQ(column(moved, "current_path"), (docs / "b.pdf").string());
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversion_files"), rows_before);
  EXPECT_TRUE(fs::exists(docs / "scan - page 1.pdf"));
  EXPECT_TRUE(drain_channel().empty());
}

// A path another writer stored as bytes that are not UTF-8 reads with U+FFFD,
// and a file by that repaired name is some other file.
TEST_F(RecoveryTest, AJobWhosePathIsNotUtf8IsLeftAlone) {
  const std::string repaired = (docs / "scan\uFFFD.pdf").string();
  tarnel::test::write_file(repaired, "someone else's");
  tarnel::test::write_file(docs / "scan.pdf", "s");
  const int64_t id = job(docs / "scan.pdf", "processing");
  exec(
      "UPDATE jobs SET current_path = replace(current_path, 'scan.pdf', 'scan' || CAST(X'FF' AS TEXT) || "
      "'.pdf') WHERE id = " +
      std::to_string(id));
  recover_interrupted_jobs(*engine);
  EXPECT_TRUE(drain_channel().empty());
  EXPECT_EQ(column(id, "status"), "processing");
  EXPECT_EQ(tarnel::test::read_file(repaired), "someone else's");
}

// Two actors on one database: the engine's store recovers while a second
// store on the same file (the connector, or the previous run) holds or held
// jobs.
class TwoActorRecoveryTest : public RecoveryTest {
 protected:
  std::shared_ptr<store::Store> second() {
    auto opened = store::open_store(db_dir / "tarnel.db");
    EXPECT_TRUE(opened.ok()) << opened.error().display();
    return opened.ok() ? *opened : nullptr;
  }

  // A job in review for `path` proposing `name`, as the worker leaves it.
  int64_t review(const fs::path& path, const std::string& name) {
    const int64_t id = job(path, "processing");
    store::JobOutcome outcome;
    outcome.proposed_name = name;
    EXPECT_TRUE(store::save_job_analysis(*store, id, store::JobStatus::Review, outcome).ok());
    return id;
  }
};

TEST_F(TwoActorRecoveryTest, AJobALiveActorHoldsIsLeftToItUntilThatActorEnds) {
  tarnel::test::write_file(docs / "scan.pdf", "s");
  const int64_t id = review(docs / "scan.pdf", "Acme.pdf");
  auto connector = second();
  // The connector's approval has claimed the job and is moving the file.
  ASSERT_TRUE(
      *store::set_job_status_if(*connector, id, store::JobStatus::Review, store::JobStatus::Renaming));

  recover_interrupted_jobs(*engine);
  EXPECT_TRUE(drain_channel().empty());
  EXPECT_EQ(column(id, "status || '|' || ifnull(reason, '-')"), "renaming|-");

  // The connector ended in the middle of it (a crash leaves the same: the
  // kernel drops its lock): the next recovery finishes the job.
  connector.reset();
  recover_interrupted_jobs(*engine);
  auto messages = drain_channel();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].job_id, id);
  EXPECT_EQ(messages[0].recovered_from, store::JobStatus::Renaming);
}

// A file whose reading ended the program (the kernel killed it for the
// memory a document took) is read again after the first such end, and left
// with its sentence after the second; a retry starts afresh. A reading this
// run left for the recovery ended nothing.
TEST_F(TwoActorRecoveryTest, AFileWhoseReadingEndedTheProgramTwiceIsLeft) {
  tarnel::test::write_file(docs / "photo.jpg", "p");
  const int64_t id = job(docs / "photo.jpg", "processing");
  const auto run_that_ends = [&] {
    auto earlier = second();
    ASSERT_TRUE(store::begin_job_read(*earlier, id).ok());
    // Killed as it read: its lock goes with it, and its mark stays.
  };
  const auto recovered = [&] {
    recover_interrupted_jobs(*engine);
    auto messages = drain_channel();
    for (const auto& m : messages) engine->store->release_job(*m.job_id);
    return messages.size();
  };

  run_that_ends();
  EXPECT_EQ(recovered(), 1u);
  EXPECT_EQ(column(id, "status"), "processing");
  // This run's own reading, left for the recovery, is no end of the program.
  ASSERT_TRUE(store::begin_job_read(*store, id).ok());
  EXPECT_EQ(recovered(), 1u);
  ASSERT_TRUE(store::end_job_read(*store, id).ok());

  run_that_ends();
  EXPECT_EQ(recovered(), 0u);
  EXPECT_EQ(column(id, "status || '|' || reason"),
            "failed|Reading this file stopped the program twice, so it was left unread. Retry it to read it "
            "again.");

  // The user's retry reads it again, and counts from nothing.
  const store::JobStatus failed[] = {store::JobStatus::Failed};
  ASSERT_TRUE(*store::reset_job_if(*store, id, failed, store::FileFacts{}));
  engine->store->release_job(id);
  exec("UPDATE jobs SET actor = NULL WHERE id = " + std::to_string(id));
  run_that_ends();
  EXPECT_EQ(recovered(), 1u);
  EXPECT_EQ(column(id, "status"), "processing");
}

TEST_F(TwoActorRecoveryTest, ARecoveryMessageLeavesAJobUndoneMeanwhile) {
  tarnel::test::write_file(docs / "Acme.pdf", "a");
  const int64_t id = job(docs / "Acme.pdf", "renaming");
  recover_interrupted_jobs(*engine);
  auto messages = drain_channel();
  ASSERT_EQ(messages.size(), 1u);

  // Before the worker takes the message, the other process settles the job:
  // the file is back at its first name and the job says so.
  auto connector = second();
  fs::rename(docs / "Acme.pdf", docs / "scan.pdf");
  ASSERT_TRUE(store::mark_job_undone(*connector, id, docs / "scan.pdf", std::string("Rename undone.")).ok());

  handle_file_job(*engine, messages[0]);
  EXPECT_EQ(column(id, "status || '|' || reason || '|' || current_path"),
            "undone|Rename undone.|" + (docs / "scan.pdf").string());
  EXPECT_TRUE(processed_requests().empty());
}

// The record of a rename refused after the file moved: the job stays
// "renaming" with its target, not back in review at the old path, and the
// recovery finishes it as soon as the approval is over, whoever approved:
// this process, a connector that still runs, a run that ended. Undo then
// still finds the file.
TEST_F(TwoActorRecoveryTest, ARenameWhoseRecordFailedAfterTheMoveIsFinishedDuringTheRun) {
  enum class Approver { ThisProcess, LiveConnector, EndedRun };
  for (const Approver approver : {Approver::ThisProcess, Approver::LiveConnector, Approver::EndedRun}) {
    SCOPED_TRACE(static_cast<int>(approver));
    exec("DELETE FROM jobs");
    for (const auto& entry : fs::directory_iterator(docs.path())) fs::remove(entry.path());
    tarnel::test::write_file(docs / "scan.pdf", "s");
    const int64_t id = review(docs / "scan.pdf", "Acme.pdf");
    exec(
        "CREATE TRIGGER refuse_renamed BEFORE UPDATE OF status ON jobs WHEN NEW.status = 'renamed' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    auto other = approver == Approver::ThisProcess ? store : second();
    auto approved = pipeline::approve_review_item(*other, id, std::nullopt, false);
    ASSERT_FALSE(approved.ok());
    EXPECT_EQ(approved.error().display(),
              "The file was renamed, but the database could not record it yet (database error: disk full); "
              "tarnel completes the record when it next recovers interrupted work.");
    EXPECT_EQ(column(id, "status || '|' || target_path || '|' || current_path"),
              "renaming|" + (docs / "Acme.pdf").string() + "|" + (docs / "scan.pdf").string());
    EXPECT_TRUE(fs::exists(docs / "Acme.pdf"));
    // A second approval is refused: the job is not waiting for review.
    EXPECT_FALSE(pipeline::approve_review_item(*other, id, std::nullopt, false).ok());
    exec("DROP TRIGGER refuse_renamed");
    if (approver == Approver::EndedRun) other.reset();

    recover_interrupted_jobs(*engine);
    EXPECT_TRUE(drain_channel().empty());
    EXPECT_EQ(column(id, "status || '|' || current_path"), "renamed|" + (docs / "Acme.pdf").string());
    ASSERT_TRUE(pipeline::undo_job_change(*store, id).ok());
    EXPECT_TRUE(fs::exists(docs / "scan.pdf"));
    EXPECT_EQ(column(id, "status"), "undone");
  }
}

// The database's sync refused (a full disk) at each commit of an approval
// in turn: the approval says the disk is full, and once the recovery of
// the run has been, the document is in one place, the job says which, and
// nothing is left "renaming".
TEST_F(TwoActorRecoveryTest, ASyncRefusedAtEachCommitOfARenameLeavesOneDocumentItsJobKnows) {
  for (int commit = 0;; ++commit) {
    SCOPED_TRACE(commit);
    exec("DELETE FROM jobs");
    for (const auto& entry : fs::directory_iterator(docs.path())) fs::remove(entry.path());
    tarnel::test::write_file(docs / "scan.pdf", "s");
    const int64_t id = review(docs / "scan.pdf", "Acme.pdf");
    std::optional<Result<pipeline::JobNotice>> approved;
    int failed = 0;
    {
      tarnel::test::FailingSyncs failing(ENOSPC, commit);
      approved.emplace(pipeline::approve_review_item(*store, id, std::nullopt, false));
      failed = failing.failed();
    }
    if (failed == 0) {
      ASSERT_TRUE(approved->ok()) << approved->error().display();
      ASSERT_GT(commit, 1);  // the claim and the record at least
      break;
    }
    // The store's own error, where the approval passes it on, names the
    // full disk (one taken back before the move is told as a refusal).
    if (!approved->ok() && approved->error().kind() == AppError::Kind::Db) {
      EXPECT_EQ(approved->error().cause(), AppError::Cause::DiskFull) << approved->error().display();
    }
    recover_interrupted_jobs(*engine);
    for (auto& message : drain_channel()) handle_file_job(*engine, message);

    const bool at_old = fs::exists(docs / "scan.pdf");
    const bool at_new = fs::exists(docs / "Acme.pdf");
    EXPECT_NE(at_old, at_new);
    const std::string status = column(id, "status");
    EXPECT_TRUE(status == "review" || status == "renamed" || status == "skipped") << status;
    EXPECT_EQ(column(id, "current_path"), (docs / (at_new ? "Acme.pdf" : "scan.pdf")).string());
    EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE status IN ('processing', 'renaming')"), 0);
  }
}

class CatchUpTest : public EngineTest {};

TEST_F(CatchUpTest, FilesChangedSinceTheMarginBeforeTheLastActivityAreNoted) {
  int64_t hour_ago = unix_seconds_now() - 3600;
  int64_t id = add_folder(docs / "inbox", true, hour_ago);
  add_folder(docs / "never", true, std::nullopt);
  fs::create_directories(docs / "never");
  auto stamp = [&](const fs::path& p, int64_t minutes_ago) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(minutes_ago));
  };
  for (const char* name : {"recent.pdf", "old.pdf", ".hidden.pdf", "a.crdownload"}) {
    tarnel::test::write_file(docs / "inbox" / name, "x");
  }
  tarnel::test::write_file(docs / "never" / "new.pdf", "x");
  fs::create_directory(docs / "inbox" / "sub");
  fs::create_symlink(docs / "inbox" / "recent.pdf", docs / "inbox" / "link.pdf");
  stamp(docs / "inbox" / "recent.pdf", 70);  // within 75 minutes
  stamp(docs / "inbox" / "old.pdf", 80);

  catch_up_folders(*engine);
  EXPECT_EQ(pending_count(), 1u);
  auto entry = pending_entry(docs / "inbox" / "recent.pdf");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->folder_id, id);

  {
    std::lock_guard lock(engine->pending_mutex);
    engine->pending.clear();
  }
  set_paused(true);
  catch_up_folders(*engine);
  EXPECT_EQ(pending_count(), 0u);
}

}  // namespace
}  // namespace tarnel::engine::test
