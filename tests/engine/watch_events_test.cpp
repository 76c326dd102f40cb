// The ignore filter, the folder match and the pending-table updates of
// watcher events.
#include <gtest/gtest.h>

#include "engine/reconfigure.h"
#include "engine/watch_events.h"
#include "engine_fixture.h"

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

}  // namespace
}  // namespace tarnel::engine::test
