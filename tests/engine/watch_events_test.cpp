// The ignore filter, the folder match and the pending-table updates of
// watcher events.
#include <gtest/gtest.h>

#include "engine/reconfigure.h"
#include "engine/watch_events.h"
#include "engine/worker.h"
#include "engine_fixture.h"
#include "pipeline/undo.h"
#include "platform/file_identity.h"
#include "platform/move_seams.h"
#include "small_tmpfs.h"
#include "store/moves.h"

namespace tarnel::engine::test {
namespace {

using platform::WatchEvent;
using platform::WatchEventKind;
using platform::WatchRenameMode;

TEST(IgnoreReason, NamesThatAreNeverDocuments) {
  const std::string partial = "partial or temporary download";
  const std::string hidden = "temporary or hidden file";
  const std::string system = "system file";
  struct Case {
    const char* name;
    std::optional<std::string> reason;
  } cases[] = {
      {"Report.PDF.crdownload", partial},
      {"movie.PART", partial},
      {"a.!ut", partial},
      {"x.opdownload", partial},
      {"setup.Download", partial},
      {".hidden.tmp", partial},  // the extension test comes first
      {"~$Budget.docx", hidden},
      {".~lock.report.odt#", hidden},
      {".profile", hidden},
      {"..", hidden},
      {"Thumbs.DB", system},
      {"desktop.ini", system},
      {"report.tmp.pdf", std::nullopt},
      {"invoice.pdf", std::nullopt},
      {"README", std::nullopt},
      {"tmp", std::nullopt},
      {"Ärger.TMP", partial},
  };
  for (const auto& c : cases) {
    auto reason = ignore_reason(fs::path("/home/u/Docs") / c.name);
    EXPECT_EQ(reason ? std::optional<std::string>(*reason) : std::nullopt, c.reason) << c.name;
  }
  EXPECT_FALSE(ignore_reason(fs::path("/")));
}

TEST(SamePathText, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(path_texts_equal_ascii_ci("/home/U/Docs/Inbox", "/home/u/docs/inbox"));
  EXPECT_FALSE(path_texts_equal_ascii_ci("/home/u/docs/inbox", "/home/u/docs/inbox/"));
  EXPECT_FALSE(path_texts_equal_ascii_ci("/home/u/ÄRGER", "/home/u/ärger"));
}

class WatchEventsTest : public EngineTest {
 protected:
  void event(WatchEventKind kind, std::vector<fs::path> paths, WatchRenameMode mode = WatchRenameMode::Any) {
    WatchEvent e{kind, mode, std::move(paths)};
    handle_watcher_event(engine, Result<WatchEvent>(e));
  }
};

TEST_F(WatchEventsTest, OnlyFilesDirectlyInAWatchedFolderAreNoted) {
  int64_t id = add_folder(docs.path());
  pretend_watched(id, docs.path());

  event(WatchEventKind::Create, {docs / "a.pdf", docs / "sub" / "b.pdf", docs / "c.pdf.crdownload"});
  event(WatchEventKind::ModifyData, {fs::path("/elsewhere/d.pdf")});
  event(WatchEventKind::Access, {docs / "e.pdf"});
  EXPECT_EQ(pending_count(), 1u);
  auto entry = pending_entry(docs / "a.pdf");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->folder_id, id);
  EXPECT_EQ(entry->events, 1u);

  // The folder as stored in another letter case still matches.
  std::string upper = docs.path().string();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  event(WatchEventKind::Create, {fs::path(upper) / "f.pdf"});
  EXPECT_TRUE(pending_entry(fs::path(upper) / "f.pdf"));

  // A new folder is no file waiting to finish downloading: the page counted
  // three empty folders as "3 files waiting".
  const size_t before = pending_count();
  for (const char* folder : {"New folder", "Scans 2024", "x"}) {
    fs::create_directory(docs / folder);
    event(WatchEventKind::Create, {docs / folder});
    EXPECT_FALSE(pending_entry(docs / folder)) << folder;
  }
  EXPECT_EQ(pending_count(), before);
}

TEST_F(WatchEventsTest, EventsRestartTheCountAndRemovalsForget) {
  int64_t id = add_folder(docs.path());
  pretend_watched(id, docs.path());
  event(WatchEventKind::Create, {docs / "a.pdf"});
  {
    std::lock_guard lock(engine->pending_mutex);
    auto& e = engine->pending.at(docs / "a.pdf");
    e.stable_count = 2;
    e.last_size = 10;
    e.open_failures = 3;
  }
  auto first = pending_entry(docs / "a.pdf")->first_seen;
  event(WatchEventKind::ModifyData, {docs / "a.pdf"});
  auto entry = *pending_entry(docs / "a.pdf");
  EXPECT_EQ(entry.events, 2u);
  EXPECT_EQ(entry.stable_count, 0u);
  EXPECT_FALSE(entry.last_size);
  EXPECT_EQ(entry.open_failures, 3u);
  EXPECT_EQ(entry.first_seen, first);

  // A rename within the folder: forgotten under the old name, noted under the new.
  event(WatchEventKind::ModifyName, {docs / "a.pdf", docs / "b.pdf"}, WatchRenameMode::Both);
  EXPECT_FALSE(pending_entry(docs / "a.pdf"));
  EXPECT_TRUE(pending_entry(docs / "b.pdf"));
  event(WatchEventKind::ModifyName, {docs / "b.pdf"}, WatchRenameMode::From);
  EXPECT_EQ(pending_count(), 0u);

  event(WatchEventKind::ModifyName, {docs / "c.pdf"}, WatchRenameMode::To);
  event(WatchEventKind::Remove, {docs / "c.pdf"});
  EXPECT_EQ(pending_count(), 0u);
}

TEST_F(WatchEventsTest, ErrorsAndEventsAfterTheEngineIsGoneAreDropped) {
  int64_t id = add_folder(docs.path());
  pretend_watched(id, docs.path());
  handle_watcher_event(engine, Result<WatchEvent>(AppError::io("x")));
  EXPECT_EQ(pending_count(), 0u);

  std::weak_ptr<Engine> weak = engine;
  engine.reset();
  WatchEvent e{WatchEventKind::Create, WatchRenameMode::Any, {docs / "a.pdf"}};
  handle_watcher_event(weak, Result<WatchEvent>(e));  // must not crash
}

// What a job of the program placed, or is placing right now, is no
// download: it never enters the table, so the page never counts it as
// waiting or being read.
TEST_F(WatchEventsTest, TheProgramsOwnRenamesNeverWait) {
  const int64_t id = add_folder(docs.path());
  pretend_watched(id, docs.path());
  const auto job_for = [&](const fs::path& path) {
    auto job = store::insert_job(*store, id, path, platform::read_file_facts(path));
    EXPECT_TRUE(job.ok());
    return *job;
  };

  // Renamed, and recorded as such.
  tarnel::test::write_file(docs / "scan.pdf", "s");
  const int64_t renamed = job_for(docs / "scan.pdf");
  fs::rename(docs / "scan.pdf", docs / "Acme.pdf");
  ASSERT_TRUE(store::mark_job_renamed(*store, renamed, docs / "Acme.pdf", std::nullopt).ok());
  event(WatchEventKind::ModifyName, {docs / "scan.pdf", docs / "Acme.pdf"}, WatchRenameMode::Both);

  // Being renamed: the move is recorded, its outcome not yet.
  tarnel::test::write_file(docs / "bill.pdf", "b");
  const int64_t renaming = job_for(docs / "bill.pdf");
  ASSERT_TRUE(store::set_job_renaming_to(*store, renaming, docs / "bill.pdf", docs / "Bill 2025.pdf",
                                         platform::read_file_facts(docs / "bill.pdf"))
                  .ok());
  fs::rename(docs / "bill.pdf", docs / "Bill 2025.pdf");
  event(WatchEventKind::ModifyName, {docs / "Bill 2025.pdf"}, WatchRenameMode::To);
  EXPECT_EQ(pending_count(), 0u);

  // A new file in the place of a finished job is a new document.
  tarnel::test::write_file(docs / "scan.pdf", "a new scan");
  event(WatchEventKind::Create, {docs / "scan.pdf"});
  EXPECT_TRUE(pending_entry(docs / "scan.pdf"));
  EXPECT_EQ(pending_count(), 1u);
}

// An undo that puts a file back across file systems, from the other
// process, whose last steps take long (a slow stick): the copy it has
// already put under the old name in the watched folder is its own from the
// first byte there, not a new document: it waits for nothing, and the
// worker makes no job of it.
TEST_F(WatchEventsTest, AnUndoPuttingAFileBackIsNoNewDocument) {
  tarnel::test::SmallTmpfs stick(4);
  if (!stick.mounted()) GTEST_SKIP() << stick.why_not();
  const int64_t folder = add_folder(docs.path());
  pretend_watched(folder, docs.path());
  auto job = store::insert_job(*store, folder, docs / "scan.pdf", {});
  ASSERT_TRUE(job.ok());
  tarnel::test::write_file(stick / "Acme.pdf", "the document");
  ASSERT_TRUE(store::mark_job_renamed(*store, *job, stick / "Acme.pdf", std::nullopt).ok());

  size_t waiting = 99;
  int64_t jobs = -1;
  platform::set_move_step_hook([&](platform::MoveStep step) {
    if (step != platform::MoveStep::Removed) return;
    // The copy has its name, the move's last steps are still to come: here
    // the watcher tells of it, and the stabilizer would release it.
    event(WatchEventKind::ModifyName, {docs / "scan.pdf"}, WatchRenameMode::To);
    waiting = pending_count();
    FileJob released;
    released.folder_id = folder;
    released.path = docs / "scan.pdf";
    handle_file_job(*engine, released);
    jobs = count("SELECT COUNT(*) FROM jobs");
  });
  auto connector = store::open_store(db_dir / "tarnel.db");
  ASSERT_TRUE(connector.ok());
  auto undone = pipeline::undo_job_change(**connector, *job);
  platform::set_move_step_hook(nullptr);
  ASSERT_TRUE(undone.ok()) << undone.error().display();

  EXPECT_EQ(waiting, 0u);
  EXPECT_EQ(jobs, 1);
  EXPECT_TRUE(processed_requests().empty());
  EXPECT_EQ(text("SELECT status || '|' || current_path FROM jobs"), "undone|" + (docs / "scan.pdf").string());
  EXPECT_EQ(tarnel::test::read_file(docs / "scan.pdf"), "the document");
}

}  // namespace
}  // namespace tarnel::engine::test
