// The desktop program's logic on a real database with a recording desktop:
// the review notification's rules, the tray's texts and menu, and the set-up
// step's failures and switches.
#include "app/desktop_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "documents_dir.h"
#include "engine/engine.h"
#include "fake_desktop.h"
#include "store/jobs.h"
#include "store/settings_store.h"
#include "store/store.h"
#include "temp_dir.h"

namespace tarnel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeDesktop;

// Ends the engine threads a real set-up started: the worker ends once the
// job channel closes, the stabilizer once the engine is gone. Waiting for
// them keeps them from running into the static destructors at exit.
void stop_engine(std::shared_ptr<DesktopApp>& app) {
  // An app whose set-up failed early may have no state, and then there is no engine to wait for.
  auto state = app->state();
  if (!state) return;
  // The weak pointer watches the engine without keeping it alive. Once the two resets below drop
  // this function's and the caller's references, it expires when the last other owner lets go. The
  // caller's `app` is null afterwards.
  std::weak_ptr<engine::Engine> weak = state->engine;
  state->engine->job_sender->close();
  state.reset();
  app.reset();
  // The deadline turns a thread that never ends into a failed expectation instead of a test that
  // hangs.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!weak.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(weak.expired());
}

// Runs the app against a real store, a recording desktop and a clock that moves only when a test
// adds to `now`. Tests change rows directly and then call on_activity_changed, so they decide
// exactly when the app looks at the review count.
class DesktopAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::open_store(dir / "tarnel.db");
    // A fatal failure in SetUp keeps the test body from running, so no test dereferences a null
    // store.
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    store = *opened;
  }

  // The app on this store with an engine without threads, `baseline` jobs
  // already waiting for review.
  void start(int baseline = 0) {
    // These jobs must exist before set-up, which takes their number as the baseline: after
    // start(5), one more job is a rise from 5 to 6.
    add_review(baseline);
    // The clock lambda reads the fixture's `now` at each call, so `now += 20s` is seen by the app
    // at once.
    app = DesktopApp::create(desktop, {"tarnel", "--minimized"}, [this] { return now; });
    // The app comes first because the engine is built with its change callback.
    engine = std::make_shared<engine::Engine>(store, app->change_callback(), nullptr);
    auto done = app->set_up_with({store, engine});
    ASSERT_TRUE(done.ok()) << done.error().display();
  }

  void add_review(int count) {
    for (int i = 0; i < count; ++i) {
      // next_file only grows, so each job gets a path of its own even after approvals. The files
      // themselves are not created; only the rows matter here.
      auto id = store::insert_job(*store, std::nullopt, dir / ("f" + std::to_string(next_file++)), {});
      ASSERT_TRUE(id.ok());
      // Writing the status this way does not call the app, so nothing is refreshed until the test
      // asks for it.
      ASSERT_TRUE(store::set_job_status(*store, *id, store::JobStatus::Review, std::nullopt).ok());
      review_ids.push_back(*id);
    }
  }

  // Takes one review job out of the queue, as an approval from the page does.
  void approve_one() {
    // Takes the newest job still in review_ids, so at least one must have been added and not yet
    // approved.
    ASSERT_TRUE(
        store::set_job_status(*store, review_ids.back(), store::JobStatus::Renamed, std::nullopt).ok());
    review_ids.pop_back();
  }

  void set(const std::function<void(store::Settings&)>& change) {
    auto saved = store::modify_settings(*store, [&](store::Settings& s) -> Result<void> {
      change(s);
      return {};
    });
    ASSERT_TRUE(saved.ok());
  }

  // The temporary Store::Lock lives to the end of the full expression, so the connection stays
  // locked while the statement runs.
  void exec(const std::string& sql) { ASSERT_TRUE(store->lock()->exec(sql).ok()) << sql; }

  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    // The list is never cleared, so an expectation on bodies() covers every notification since the
    // test began.
    for (auto& [title, body] : desktop->notifications) {
      EXPECT_EQ(title, "tarnel");
      out.push_back(body);
    }
    return out;
  }

  ::tarnel::test::TempDir dir;
  std::shared_ptr<store::Store> store;
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::shared_ptr<DesktopApp> app;
  std::shared_ptr<engine::Engine> engine;
  MonotonicClock::time_point now = MonotonicClock::time_point(10'000s);
  std::vector<int64_t> review_ids;
  int next_file = 0;
};

using Bodies = std::vector<std::string>;

TEST_F(DesktopAppTest, FirstFileToReviewWhileHidden) {
  start(0);
  add_review(1);
  app->on_activity_changed();
  EXPECT_EQ(bodies(), Bodies{"1 file needs your review."});
  ASSERT_FALSE(desktop->events.empty());
  EXPECT_EQ(desktop->events.back(), (std::pair<std::string, std::string>("activity-changed", "null")));
}

TEST_F(DesktopAppTest, ThreeRisesInAMinuteGiveOneNotification) {
  start(0);
  // The looks come at 0, 20 and 40 seconds with counts 1, 2 and 3. Only the first notifies, as the
  // others fall within the wait after it.
  for (int i = 0; i < 3; ++i) {
    add_review(1);
    app->on_activity_changed();
    now += 20s;
  }
  EXPECT_EQ(bodies(), Bodies{"1 file needs your review."});
}

TEST_F(DesktopAppTest, BodyCountsEveryFileWaiting) {
  start(5);
  add_review(1);
  app->on_activity_changed();
  EXPECT_EQ(bodies(), Bodies{"6 files need your review."});
}

TEST_F(DesktopAppTest, ReturnToTheBaselineIsNoRise) {
  // The count goes 4, 3, 4 with no look at 3, so the app compares 4 with 4 and sees no change.
  start(4);
  approve_one();  // the page's approval: no callback
  add_review(1);
  app->on_activity_changed();
  EXPECT_TRUE(bodies().empty());
  // With a look in between, the return is a rise.
  approve_one();
  // This look lowers the baseline to 3, which makes the next 4 a rise.
  app->on_activity_changed();
  add_review(1);
  app->on_activity_changed();
  EXPECT_EQ(bodies(), Bodies{"4 files need your review."});
}

TEST_F(DesktopAppTest, FocusedWindowSwallowsTheRise) {
  start(0);
  // The look with focus consumes the rise by moving the baseline to 1. The second look, without
  // focus, compares 1 with 1 and stays silent.
  desktop->focused = true;
  add_review(1);
  app->on_activity_changed();
  desktop->focused = false;
  app->on_activity_changed();
  EXPECT_TRUE(bodies().empty());
}

TEST_F(DesktopAppTest, SettingOffStillMovesTheBaseline) {
  start(0);
  set([](store::Settings& s) { s.notifications = false; });
  // The look with the setting off moves the baseline to 2, so switching it on again does not
  // announce files that were already waiting.
  add_review(2);
  app->on_activity_changed();
  set([](store::Settings& s) { s.notifications = true; });
  app->on_activity_changed();
  EXPECT_TRUE(bodies().empty());
}

TEST_F(DesktopAppTest, UnreadableSettingsOrStatsLeaveTheBaseline) {
  start(0);
  add_review(1);
  // The UPDATE covers a record that exists and the INSERT OR IGNORE one that doesn't; either way
  // the record ends as "{", which is not valid JSON.
  exec("UPDATE settings SET value = '{' WHERE key = 'app'");
  exec("INSERT OR IGNORE INTO settings (key, value) VALUES ('app', '{')");
  desktop->events.clear();
  desktop->tray.clear();
  app->on_activity_changed();
  EXPECT_EQ(desktop->events.size(), 1u);
  EXPECT_EQ(desktop->tray.size(), 1u);  // the tray still follows, on the defaults
  EXPECT_EQ(desktop->tray.back().toggle, "Resume monitoring");
  EXPECT_TRUE(bodies().empty());
  // Removing the broken record makes the settings readable again, so the next look can fail only
  // on the missing jobs table.
  exec("DELETE FROM settings");
  exec("ALTER TABLE jobs RENAME TO jobs_away");
  app->on_activity_changed();
  EXPECT_TRUE(bodies().empty());
  exec("ALTER TABLE jobs_away RENAME TO jobs");
  // The rise from 0 to 1 was never recorded, so it is announced now.
  app->on_activity_changed();
  EXPECT_EQ(bodies(), Bodies{"1 file needs your review."});
}

TEST_F(DesktopAppTest, WaitIsNineHundredWholeSeconds) {
  start(0);
  add_review(1);
  app->on_activity_changed();
  // 899.9 seconds count as 899 whole ones, still short of 900; rounding up would notify too early.
  now += 899s + 900ms;
  add_review(1);
  app->on_activity_changed();
  EXPECT_EQ(bodies().size(), 1u);
  now += 100ms;  // 900 s since the notification
  // Adding a third file makes this look a rise whether or not the refused one moved the baseline.
  // The body then counts all 3 waiting files, including the one that was held back.
  add_review(1);
  app->on_activity_changed();
  EXPECT_EQ(bodies(), (Bodies{"1 file needs your review.", "3 files need your review."}));
}

TEST_F(DesktopAppTest, NotificationInTheShellLanguage) {
  start(0);
  set([](store::Settings& s) { s.language = "de"; });
  // One file also checks that the singular form is chosen in the other language.
  add_review(1);
  app->on_activity_changed();
  EXPECT_EQ(bodies(), Bodies{"1 Datei wartet auf Ihre Prüfung."});
}

TEST_F(DesktopAppTest, JobCommandsRefreshWithoutNotifying) {
  start(0);
  desktop->events.clear();
  add_review(1);
  // This goes through the store's listener, which refreshes page and tray but skips the review
  // check that on_activity_changed makes. The same rise from 0 to 1 therefore shows in the tooltip
  // and gives no notification.
  store::emit_activity_changed(*store);
  EXPECT_EQ(desktop->events.size(), 1u);
  EXPECT_EQ(desktop->tray.back().tooltip, "tarnel — monitoring paused · 1 to review");
  EXPECT_TRUE(bodies().empty());
}

TEST_F(DesktopAppTest, TrayMenu) {
  start(0);
  ASSERT_TRUE(desktop->tray_built);
  // Nothing has been saved yet, so these texts show the default settings, with monitoring paused.
  EXPECT_EQ(desktop->tray.back(),
            (TrayTexts{"Open tarnel", "Resume monitoring", "Quit tarnel", "tarnel — monitoring paused"}));
  desktop->events.clear();
  app->on_tray_menu("toggle");
  auto settings = store::load_settings(*store);
  ASSERT_TRUE(settings.ok());
  EXPECT_FALSE(settings->monitoring_paused);
  EXPECT_EQ(desktop->tray.back().toggle, "Pause monitoring");
  EXPECT_EQ(desktop->tray.back().tooltip, "tarnel — no folders being watched");
  // The rebuild's callback first, then the saved record.
  ASSERT_EQ(desktop->events.size(), 2u);
  EXPECT_EQ(desktop->events[0].first, "activity-changed");
  EXPECT_EQ(desktop->events[1].first, "settings-changed");
  std::string expected;
  // The payload is compared with the record read back from the store, so the page must receive
  // what was really saved.
  ASSERT_TRUE(store::serialize_settings(*settings, expected).ok());
  EXPECT_EQ(desktop->events[1].second, expected);

  app->on_tray_menu("open");
  app->on_tray_activate();
  app->on_second_instance("token-1");
  // Both tray actions present the window with an empty token; a second instance hands on the token
  // it was given.
  EXPECT_EQ(desktop->presented, (std::vector<std::string>{"", "", "token-1"}));
  // An unknown menu id must do nothing: the status is still -1 until "quit" sets it to 0.
  app->on_tray_menu("other");
  EXPECT_EQ(desktop->quit_status, -1);
  app->on_tray_menu("quit");
  EXPECT_EQ(desktop->quit_status, 0);
}

TEST_F(DesktopAppTest, FailedToggleChangesNothing) {
  start(0);
  exec("UPDATE settings SET value = '{' WHERE key = 'app'");
  exec("INSERT OR IGNORE INTO settings (key, value) VALUES ('app', '{')");
  desktop->events.clear();
  // Set-up has already sent tray updates, so the test compares the number before and after instead
  // of expecting none.
  const size_t tray_updates = desktop->tray.size();
  app->on_tray_menu("toggle");
  EXPECT_TRUE(desktop->events.empty());
  EXPECT_EQ(desktop->tray.size(), tray_updates);
}

// The set-up step on the real folders of a temporary home, set before the
// test starts any thread (ctest runs each test in a process of its own).
class SetUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument overwrites a value from the caller's environment, which keeps the test out
    // of the real user's folders.
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  }
  // Must match the path set-up derives from XDG_DATA_HOME, because tests look for the database
  // there or plant a file in its place.
  fs::path db() const { return home / "data" / "app.tarnel.desktop" / "tarnel.db"; }
  ::tarnel::test::TempDir home;
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
};

TEST_F(SetUpTest, ShowsTheWindowUnlessMinimized) {
  auto app = DesktopApp::create(desktop, {"tarnel"});
  ASSERT_TRUE(app->set_up().ok());
  EXPECT_EQ(desktop->shown, 1);
  EXPECT_TRUE(desktop->tray_built);
  EXPECT_TRUE(app->state() != nullptr);
  EXPECT_TRUE(fs::exists(db()));

  // The second app opens the same database while the first still runs. Its own desktop keeps the
  // two window counts apart.
  auto minimized_desktop = std::make_shared<FakeDesktop>();
  auto minimized = DesktopApp::create(minimized_desktop, {"tarnel", "x", "--minimized"});
  ASSERT_TRUE(minimized->set_up().ok());
  EXPECT_EQ(minimized_desktop->shown, 0);
  EXPECT_TRUE(minimized_desktop->tray_built);
  stop_engine(app);
  stop_engine(minimized);
}

TEST_F(SetUpTest, ANonDatabaseFileEndsSetUp) {
  ::tarnel::test::write_file(db(), std::string(4096, 'x'));
  auto app = DesktopApp::create(desktop, {"tarnel"});
  auto done = app->set_up();
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(
      setup_failure_message(done.error()),
      "Failed to setup app: error encountered during setup hook: database error: file is not a database");
  EXPECT_EQ(desktop->shown, 0);
  EXPECT_FALSE(desktop->tray_built);
}

TEST_F(SetUpTest, MissingIconEndsSetUp) {
  desktop->has_icon = false;
  auto app = DesktopApp::create(desktop, {"tarnel"});
  auto done = app->set_up();
  // Stopped before the assertions, since a failing ASSERT returns at once and would leave engine
  // threads running. `done` holds the error by itself and outlives the app.
  stop_engine(app);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().display(), "asset not found: default window icon");
}

// Jobs left after set-up on a database holding one old renamed job and
// `settings` as the stored record.
int64_t jobs_after_set_up(const fs::path& home, const std::string& settings) {
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  {
    // The inner block closes this store, with its connection and actor lock, before set-up opens
    // the same file.
    auto opened = store::open_store(home / "data" / "app.tarnel.desktop" / "tarnel.db");
    EXPECT_TRUE(opened.ok());
    auto& s = **opened;
    auto id = store::insert_job(s, std::nullopt, home / "old.pdf", {});
    EXPECT_TRUE(store::set_job_status(s, *id, store::JobStatus::Renamed, std::nullopt).ok());
    // Runs after set_job_status, which would otherwise stamp updated_at with the current time.
    // `settings` is spliced into a quoted SQL literal, so it must contain no single quote.
    EXPECT_TRUE(
        s.lock()
            ->exec("UPDATE jobs SET updated_at = '2000-01-01T00:00:00Z'; INSERT OR REPLACE INTO settings "
                   "(key, value) VALUES ('app', '" +
                   settings + "')")
            .ok());
  }
  auto app = DesktopApp::create(std::make_shared<FakeDesktop>(), {"tarnel", "--minimized"});
  EXPECT_TRUE(app->set_up().ok());
  int64_t jobs = -1;
  {
    // The block ends the statement and then the lock before stop_engine runs, so engine threads
    // can still use the store and the guard never outlives its mutex.
    auto lock = app->state()->store->lock();
    auto count = lock->prepare("SELECT COUNT(*) FROM jobs");
    EXPECT_TRUE(count.ok() && count->step().ok());
    jobs = *count->column_int64(0);
  }
  stop_engine(app);
  return jobs;
}

// One case per test: set-up starts engine threads, and the environment must
// not change under them (ctest runs each test in a process of its own).
TEST(SetUpRetention, ReadableSettingsPurge) {
  ::tarnel::test::TempDir home;
  // The job dated 2000 is far older than the one day kept, so none is left.
  EXPECT_EQ(jobs_after_set_up(home.path(), R"({"historyDays": 1})"), 0);
}

TEST(SetUpRetention, UnreadableSettingsPurgeNothing) {
  ::tarnel::test::TempDir home;
  // The repeated key makes the whole record unreadable. The 1 in it must not be used for a purge,
  // so the old job stays.
  EXPECT_EQ(jobs_after_set_up(home.path(), R"({"historyDays": 1, "historyDays": 1})"), 1);
}

}  // namespace
}  // namespace tarnel::app
