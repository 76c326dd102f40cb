// Folder scans: what is counted as ignored, known and queued, when the page
// is told, cancelling, and the one-scan-at-a-time rule of the scan start.
#include <gtest/gtest.h>

#include "engine/scan.h"
#include "engine_fixture.h"
#include "file_rights.h"
#include "platform/file_identity.h"
#include "store/jobs.h"

namespace tarnel::engine::test {
namespace {

using namespace std::chrono_literals;

// Runs folder scans over files made in the documents folder and compares the progress record with
// the messages left in the job channel. No worker takes from that channel, so what a scan queued
// stays there to be counted, and a full channel blocks the scan until the test takes a message.
// begin() has to put a record in place before progress() reads it; start_folder_scan makes its
// own.
class ScanTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder_id = add_folder(docs.path());
    begin();
  }
  void begin() {
    std::lock_guard lock(engine->scan_mutex);
    engine->scan = ScanProgress{.folder = docs.path().string()};
  }
  ScanProgress progress() {
    std::lock_guard lock(engine->scan_mutex);
    return *engine->scan;
  }
  void document(const std::string& name) {
    tarnel::test::write_file(docs / name, "Invoice 42, total 10.00 EUR\n");
  }
  int64_t folder_id = 0;
};

TEST_F(ScanTest, CountsEveryEntryOnceAndQueuesTheNewDocuments) {
  for (int i = 0; i < 85; ++i) document("doc" + std::to_string(i) + ".txt");
  for (int i = 0; i < 20; ++i) {
    std::string name = "known" + std::to_string(i) + ".txt";
    document(name);
    // A job row with the file's path and identity makes the scan count it as known and send no
    // message for it.
    ASSERT_TRUE(store::insert_job(*store, folder_id, docs / name,
                                  store::FileFacts{platform::file_identity(docs / name), 1, 1})
                    .ok());
  }
  for (int i = 0; i < 10; ++i) document(".hidden" + std::to_string(i) + ".txt");
  for (int i = 0; i < 5; ++i) document("dl" + std::to_string(i) + ".pdf.part");

  scan_watched_folder(docs.path(), folder_id, *engine);
  ScanProgress p = progress();
  // 85 + 20 + 10 + 5 files; known, ignored and queued add up to the same 120, so no entry is
  // counted in two groups.
  EXPECT_EQ(p.examined, 120u);
  EXPECT_EQ(p.known, 20u);
  EXPECT_EQ(p.ignored, 15u);
  EXPECT_EQ(p.queued, 85u);
  EXPECT_TRUE(p.done);
  EXPECT_FALSE(p.cancelled);
  EXPECT_EQ(changes, 3);  // after entries 50 and 100, and at the end

  auto messages = drain_channel();
  ASSERT_EQ(messages.size(), 85u);
  for (const auto& m : messages) {
    EXPECT_TRUE(m.from_scan);
    EXPECT_FALSE(m.job_id);
    EXPECT_EQ(m.folder_id, folder_id);
    EXPECT_TRUE(m.path.filename().string().starts_with("doc"));
  }
}

TEST_F(ScanTest, WhatCannotBeADocumentIsIgnored) {
  fs::create_directories(docs / "sub");
  document("sub/inner.txt");
  document("real.txt");
  fs::create_symlink(docs / "real.txt", docs / "link.txt");
  tarnel::test::write_file(docs / "setup.exe", std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(200, '\0'));
  tarnel::test::write_file(docs / "Thumbs.db", "x");
  // The name ends in .txt like real.txt, so it is the content that gets this file ignored.
  tarnel::test::write_file(docs / "binary.txt", std::string("\0\x01\x02\x03", 4) + std::string(100, '\0'));

  scan_watched_folder(docs.path(), folder_id, *engine);
  ScanProgress p = progress();
  EXPECT_EQ(p.examined, 6u);  // the sub-folder counts, its contents do not
  EXPECT_EQ(p.queued, 1u);
  EXPECT_EQ(p.ignored, 5u);
  auto messages = drain_channel();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].path, docs / "real.txt");
}

// A file this user may not read is queued, not ignored: its job says why it
// is left alone, where ignoring it would say nothing at all.
TEST_F(ScanTest, AFileThisUserMayNotReadIsQueuedForItsJobToSaySo) {
  document("locked.pdf");
  fs::permissions(docs / "locked.pdf", fs::perms::none);
  // Root can read a file whatever its mode, so the scan runs with that right laid down; otherwise
  // the file would not be unreadable at all.
  ASSERT_TRUE(
      tarnel::test::without_root_file_rights([&] { scan_watched_folder(docs.path(), folder_id, *engine); }));
  fs::permissions(docs / "locked.pdf", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(progress().queued, 1u);
  auto messages = drain_channel();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].path, docs / "locked.pdf");
}

TEST_F(ScanTest, EmptyAndUnreadableFoldersEndDoneWithOneCallback) {
  fs::create_directories(docs / "empty");
  scan_watched_folder(docs / "empty", folder_id, *engine);
  // Compares the whole record: the counts are still zero, and the folder is still the one begin()
  // wrote, not the path the scan was given.
  EXPECT_EQ(progress(), (ScanProgress{.folder = docs.path().string(), .done = true}));
  EXPECT_EQ(changes, 1);

  begin();
  scan_watched_folder(docs / "missing", folder_id, *engine);
  EXPECT_TRUE(progress().done);
  EXPECT_EQ(progress().examined, 0u);
  EXPECT_EQ(changes, 2);
}

TEST_F(ScanTest, ACancelledScanStopsAtTheNextEntry) {
  for (int i = 0; i < 100; ++i) document("doc" + std::to_string(i) + ".txt");
  // Leave room for 30 messages, so the scan waits on the 31st.
  for (size_t i = 0; i < kJobChannelCapacity - 30; ++i) {
    FileJob filler;
    filler.path = docs / "filler";
    ASSERT_EQ(engine->job_sender->try_send(filler), SendStatus::Sent);
  }
  std::thread scan([&] { scan_watched_folder(docs.path(), folder_id, *engine); });
  ASSERT_TRUE(eventually([&] { return progress().examined == 30; }, 30s));
  // Cancelled while entry 31 is stuck in its send, and before a place is freed. The other way
  // round, entry 31 could go through and the scan block on entry 32 with nobody left to take a
  // message.
  cancel_scan(*engine);
  ASSERT_TRUE(engine->job_sender->receive_for(0ms));  // the worker takes one
  scan.join();

  ScanProgress p = progress();
  EXPECT_TRUE(p.cancelled);
  EXPECT_TRUE(p.done);
  EXPECT_EQ(p.examined, 31u);  // the entry that was waiting finished first
  // The fillers and 30 documents had filled the channel; one message out and document 31 in leave
  // it full again.
  EXPECT_EQ(engine->job_sender->size(), kJobChannelCapacity);
}

TEST_F(ScanTest, OnlyOneScanRunsAtATime) {
  {
    std::lock_guard lock(engine->scan_mutex);
    engine->scan->done = false;
  }
  auto refused = start_folder_scan(engine, folder_id, docs.path());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "A scan is already running.");

  {
    std::lock_guard lock(engine->scan_mutex);
    engine->scan->done = true;
    // A mark on the old record: counting on from it would give 8 instead of the 1 expected below.
    engine->scan->queued = 7;
  }
  // Stands for a cancel left over from an earlier scan; if the start did not clear it, the new
  // scan could stop before its only file.
  engine->cancel_requested = true;
  document("one.txt");
  ASSERT_TRUE(start_folder_scan(engine, folder_id, docs.path()).ok());
  EXPECT_FALSE(engine->cancel_requested);
  ASSERT_TRUE(eventually([&] { return progress().done; }, 30s));
  EXPECT_EQ(progress().queued, 1u);  // a fresh record
  EXPECT_EQ(progress().examined, 1u);
}

}  // namespace
}  // namespace tarnel::engine::test
