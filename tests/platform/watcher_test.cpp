// The inotify watcher: what each change of a folder's entries reports, that
// sub-folders are not watched, errors of adding a folder, and the rescan
// after the kernel's event queue overflowed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "platform/watcher.h"
#include "temp_dir.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A flat record of one path from one event, so an event that carries two paths becomes two records
// with the same kind and rename mode.
struct Recorded {
  WatchEventKind kind;
  WatchRenameMode rename;
  fs::path path;
};

// Collects what a watcher reports, so that a test can wait for it. One mutex guards the list and
// the error count, because the handler may run while the test thread reads them. The handler keeps
// a pointer to this object, so a Recorder must outlive its watcher; the tests declare it first for
// that reason.
class Recorder {
 public:
  FolderWatcher::Handler handler() {
    return [this](const Result<WatchEvent>& event) {
      std::lock_guard lock(mutex_);
      if (!event.ok()) {
        ++errors_;
      } else {
        for (const auto& p : event->paths) events_.push_back({event->kind, event->rename, p});
      }
      // Errors notify too, since wait_for_error() sleeps on the same condition variable.
      changed_.notify_all();
    };
  }

  // Waits until an event of `kind` for `path` arrived.
  bool wait_for(WatchEventKind kind, const fs::path& path, WatchRenameMode rename = WatchRenameMode::Any) {
    std::unique_lock lock(mutex_);
    // The search covers the whole history, so an event that came before the call counts as well,
    // and the order of arrival is not checked. After five seconds without a match the result is
    // false.
    return changed_.wait_for(lock, 5s, [&] {
      for (const auto& e : events_) {
        // The rename mode matters for ModifyName alone. There the default Any is compared
        // literally and is no wildcard, so callers awaiting a rename pass From or To.
        if (e.kind == kind && e.path == path && (kind != WatchEventKind::ModifyName || e.rename == rename))
          return true;
      }
      return false;
    });
  }

  // Returns a copy taken under the lock, so a test can loop over it while the handler keeps
  // adding.
  std::vector<Recorded> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  bool wait_for_error() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return errors_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Recorded> events_;
  int errors_ = 0;
};

TEST(FolderWatcher, ReportsChangesDirectlyInsideAddedFolders) {
  test::TempDir dir;
  fs::create_directories(dir / "sub");
  Recorder recorder;
  auto watcher = FolderWatcher::create(recorder.handler());
  ASSERT_TRUE(watcher.ok()) << watcher.error().display();
  ASSERT_TRUE((*watcher)->add_folder(dir.path()).ok());

  // Written ahead of a.pdf, so a report of it would be expected before the events awaited below,
  // and the check at the end needs no extra pause.
  test::write_file(dir / "sub" / "deep.pdf", "x");
  test::write_file(dir / "a.pdf", "hello");
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::Create, dir / "a.pdf"));
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::ModifyData, dir / "a.pdf"));
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::ModifyOther, dir / "a.pdf"));  // the writer closed it

  fs::rename(dir / "a.pdf", dir / "b.pdf");
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::ModifyName, dir / "a.pdf", WatchRenameMode::From));
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::ModifyName, dir / "b.pdf", WatchRenameMode::To));
  fs::remove(dir / "b.pdf");
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::Remove, dir / "b.pdf"));

  for (const auto& e : recorder.events()) EXPECT_NE(e.path.filename(), "deep.pdf");
}

TEST(FolderWatcher, AFolderRenamedWhileWatchedIsDropped) {
  test::TempDir dir;
  fs::create_directories(dir / "Inbox");
  fs::create_directories(dir / "Other");
  Recorder recorder;
  auto watcher = FolderWatcher::create(recorder.handler());
  ASSERT_TRUE(watcher.ok());
  ASSERT_TRUE((*watcher)->add_folder(dir / "Inbox").ok());
  ASSERT_TRUE((*watcher)->add_folder(dir / "Other").ok());

  fs::rename(dir / "Inbox", dir / "Inbox-renamed");
  EXPECT_TRUE(recorder.wait_for_error());
  // Nothing inside is reported under the old path, which no longer exists.
  test::write_file(dir / "Inbox-renamed" / "late.pdf", "x");
  // Serves as a marker: it is written after late.pdf in a folder that is still watched. Once its
  // closing is reported, a report of late.pdf should have been recorded too.
  test::write_file(dir / "Other" / "marker.pdf", "x");
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::ModifyOther, dir / "Other" / "marker.pdf"));
  for (const auto& e : recorder.events()) EXPECT_NE(e.path.filename(), "late.pdf") << e.path;
}

TEST(FolderWatcher, AddingAMissingFolderOrAFileFails) {
  test::TempDir dir;
  test::write_file(dir / "file.txt", "x");
  Recorder recorder;
  auto watcher = FolderWatcher::create(recorder.handler());
  ASSERT_TRUE(watcher.ok());
  auto missing = (*watcher)->add_folder(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
  // The path exists but is no folder, so the error code differs from that of the missing path.
  auto file = (*watcher)->add_folder(dir / "file.txt");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().os_code(), ENOTDIR);
}

TEST(FolderWatcher, AnOverflowReportsEveryEntryAgain) {
  test::TempDir dir;
  test::write_file(dir / "a.txt", "a");
  test::write_file(dir / "b.txt", "b");
  test::write_file(dir / "c.pdf", "c");

  // The handler blocks on its first event while far more changes than the
  // kernel queues (16384 by default) pile up.
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::set<fs::path> after_overflow;
  bool first = true;
  auto watcher = FolderWatcher::create([&](const Result<WatchEvent>& event) {
    std::unique_lock lock(mutex);
    if (first) {
      first = false;
      // Waiting gives up the mutex, so the test can set `release`, but the handler call itself
      // does not return until then.
      cv.wait(lock, [&] { return release; });
    }
    // The chmod calls below report other kinds. Filtering on Any leaves the rescan's reports, and
    // c.pdf, which is not touched after the folder was added, can come from nowhere else.
    if (event.ok() && event->kind == WatchEventKind::Any) {
      for (const auto& p : event->paths) after_overflow.insert(p);
    }
    cv.notify_all();
  });
  ASSERT_TRUE(watcher.ok());
  ASSERT_TRUE((*watcher)->add_folder(dir.path()).ok());

  // Alternating between two files keeps the kernel from merging the events.
  int limit = 16384;
  if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (std::fscanf(f, "%d", &limit) != 1) limit = 16384;
    std::fclose(f);
  }
  // Twice the limit, 32768 calls by default, overfills the queue even if some events were read
  // before the handler blocked. For i = 0 to 3 the calls set b 0644, a 0644, b 0640, a 0640, so
  // the mode of each file keeps changing.
  for (int i = 0; i < 2 * limit; ++i) {
    ::chmod((dir / (i % 2 ? "a.txt" : "b.txt")).c_str(), i % 4 < 2 ? 0644 : 0640);
  }
  {
    // Set under the mutex, or the handler could test the flag, miss the notification and sleep on.
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return after_overflow.size() == 3; }));
  EXPECT_EQ(after_overflow, (std::set<fs::path>{dir / "a.txt", dir / "b.txt", dir / "c.pdf"}));
}

TEST(FolderWatcher, StopsWhenDroppedAndReportsNothingAfterwards) {
  test::TempDir dir;
  Recorder recorder;
  {
    auto watcher = FolderWatcher::create(recorder.handler());
    ASSERT_TRUE(watcher.ok());
    ASSERT_TRUE((*watcher)->add_folder(dir.path()).ok());
  }
  test::write_file(dir / "late.pdf", "x");
  // The absence of an event cannot be awaited, so a fixed pause gives a late report time to show
  // up.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(recorder.events().empty());
}

}  // namespace
}  // namespace tarnel::platform
