/*
 * Brings the desktop program up, then reacts to the engine, the page, the tray and a second start.
 * The set-up opens the store, takes the review baseline and starts the engine, then registers both
 * as the shared state that later handlers read. Changes arrive through two weak callbacks: the
 * engine's may end in a notification, the store's only refreshes page and tray. An engine callback
 * can come before the state is registered, so handlers return quietly while it is null. Update
 * checks from the page and from the background thread share one pending update.
 */
#include "app/desktop_app.h"

#include <atomic>
#include <thread>

#include "app/arguments.h"
#include "app/report/report_crash.h"
#include "app/report/report_send.h"
#include "common/log.h"
#include "common/panic_hook.h"
#include "common/product.h"
#include "engine/engine.h"
#include "engine/reconfigure.h"
#include "engine/start.h"
#include "platform/dirs.h"
#include "platform/threads.h"
#include "platform/user_install.h"
#include "store/job_queries.h"
#include "store/job_stats.h"
#include "store/settings_store.h"

namespace tarnel::app {

namespace {

log::Logger app_log() {
  return log::get("tarnel_lib");
}

// The number of jobs waiting for review.
Result<int64_t> review_count(store::Store& store) {
  TRY_ASSIGN(store::JobStats stats, store::query_job_stats(store));
  return stats.review;
}

}  // namespace

// The constructor is private, which std::make_shared cannot reach, hence the plain new. The object
// must be owned by a shared_ptr from the start, since the callbacks are built from weak_from_this.
std::shared_ptr<DesktopApp> DesktopApp::create(std::shared_ptr<Desktop> desktop,
                                               std::vector<std::string> args, Now now) {
  return std::shared_ptr<DesktopApp>(new DesktopApp(std::move(desktop), std::move(args), std::move(now)));
}

DesktopApp::DesktopApp(std::shared_ptr<Desktop> desktop, std::vector<std::string> args, Now now)
    : desktop_(std::move(desktop)),
      args_(std::move(args)),
      now_(std::move(now)),
      commands_(std::make_unique<commands::Commands>(*this)) {}

std::string setup_failure_message(const AppError& error) {
  return std::string(kSetupFailurePrefix) + error.display();
}

// The app owns the engine through its registered state, so a strong pointer kept in this callback
// would close an ownership cycle. Locking also keeps the app alive for the length of one call.
std::function<void()> DesktopApp::change_callback() {
  std::weak_ptr<DesktopApp> weak = weak_from_this();
  return [weak] {
    if (auto app = weak.lock()) app->on_activity_changed();
  };
}

Result<void> DesktopApp::set_up() {
  auto done = set_up_steps();
  // A failed set-up ends the program as a panic would, so it goes through
  // the panic hook like one: once the steps have installed the crash hook,
  // that leaves a crash report with the line the program prints, whatever
  // step failed (the database, the engine's threads, the tray's icon).
  if (!done.ok()) {
    const std::string message = setup_failure_message(done.error());
    run_panic_hook({message, true, relative_source_file(__FILE__), __LINE__});
  }
  return done;
}

Result<void> DesktopApp::set_up_steps() {
  TRY_ASSIGN(std::filesystem::path data_dir, platform::data_dir());
  TRY_ASSIGN(std::filesystem::path log_dir, platform::log_dir());
  // From here on every panic, also one the program survives, leaves a crash
  // report for the next start; the database and the engine come after it.
  install_crash_hook(data_dir, log_dir);
  TRY_ASSIGN(data_dir, platform::data_dir());
  TRY_ASSIGN(std::shared_ptr<store::Store> store, store::open_store(data_dir / "tarnel.db"));

  auto settings = store::load_settings(*store);
  // Retention never blocks start-up: unreadable settings pass 0 days to the purge, and a failed
  // purge is only logged.
  const uint32_t history_days = settings.ok() ? settings->history_days : 0;
  if (auto purged = store::purge_history(*store, history_days); !purged.ok()) {
    app_log()->warn("history retention: {}", purged.error());
  }

  // Must stand before start_engine, whose threads may call on_activity_changed at once. Files
  // already waiting become the baseline: with 4 in the store, the comparison starts from 4 and not
  // from 0. A failed count starts it from 0.
  review_ = std::make_shared<ReviewNotifyState>(review_count(*store).value_or(0));

  TRY_ASSIGN(std::shared_ptr<engine::Engine> engine, engine::start_engine(store, change_callback()));
  app_log()->info("{} {} started", log::own(kProductName), log::own(kProductVersion));
  TRY(set_up_with({std::move(store), std::move(engine)}));
  // Only the real set-up checks the maker's server; a state made elsewhere
  // (the tests') never reaches the network.
  start_update_thread();
  return {};
}

Result<void> DesktopApp::set_up_with(commands::AppState state) {
  // Filled already when set_up_steps calls; a caller that brings its own state gets its baseline
  // here.
  if (!review_) {
    review_ = std::make_shared<ReviewNotifyState>(review_count(*state.store).value_or(0));
  }
  // Keeps a pointer to the store, because the state is moved into the commands on the next line.
  auto store = state.store;
  if (!commands_->register_app_state(std::move(state)))
    return AppError::invalid("the application state was already registered");
  std::weak_ptr<DesktopApp> weak = weak_from_this();
  // The store belongs to the state this app holds, so its listener keeps only a weak pointer, as
  // the engine's callback does.
  store->set_activity_listener([weak] {
    if (auto app = weak.lock()) app->on_jobs_changed();
  });
  TRY(desktop_->build_tray());
  // Until this flag is set, refresh_tray returns at once, so no thread re-texts a tray that does
  // not exist yet. The refresh right after it replaces the initial texts and catches up on changes
  // skipped meanwhile.
  tray_ready_ = true;
  refresh_tray();
  if (!has_minimized_flag(args_)) desktop_->show_main_window_only();
  return {};
}

void DesktopApp::emit(std::string_view event, std::string_view payload) {
  desktop_->emit(event, payload);
}

Result<std::string> DesktopApp::get_pending_crash_report() {
  return pending_crash_report_reply(platform::data_dir());
}

Result<std::string> DesktopApp::discard_crash_report() {
  // The reply is JSON null whatever the deletion did; the page hears of no failure.
  delete_crash_report(platform::data_dir());
  return std::string("null");
}

Result<std::string> DesktopApp::get_problem_report(const commands::AppState& state) {
  return app::get_problem_report(*state.store, platform::log_dir());
}

Result<std::string> DesktopApp::send_report(const json::Value& report, const std::string& note,
                                            const std::string& email) {
  return app::send_report(report, note, email, builtin_upload_target(), platform::data_dir());
}

void DesktopApp::on_jobs_changed() {
  emit("activity-changed", "null");
  refresh_tray();
}

// Always tries to leave usable texts: settings that fail to load are replaced by the defaults, and
// a failed count shows as 0. Everything is read afresh on each call, so callers pass nothing in.
void DesktopApp::refresh_tray() {
  if (!tray_ready_) return;
  auto state = this->state();
  if (!state) return;
  auto loaded = store::load_settings(*state->store);
  const store::Settings settings = loaded.ok() ? std::move(loaded).value() : store::default_settings();
  const std::string language = resolve_language(settings.language);
  const size_t watching = engine::engine_status_snapshot(*state->engine).watched_folders;
  desktop_->set_tray_texts(
      tray_texts(language, settings.monitoring_paused, watching, review_count(*state->store).value_or(0)));
}

// The page and the tray are updated first, so none of the early returns below can hold them back.
// When the settings or the count cannot be read, take_rise is not called and a guessed number
// never reaches the baseline.
void DesktopApp::on_activity_changed() {
  emit("activity-changed", "null");
  refresh_tray();
  auto state = this->state();
  if (!state || !review_) return;
  auto settings = store::load_settings(*state->store);
  if (!settings.ok()) return;
  auto counted = review_count(*state->store);
  if (!counted.ok()) return;
  const int64_t review = *counted;
  // The focus question goes in as a callable, so the window is asked from within take_rise and not
  // beforehand.
  if (!review_->take_rise(review, settings->notifications, now_(),
                          [this] { return desktop_->main_window_focused(); })) {
    return;
  }
  desktop_->notify(std::string(kProductName),
                   review_notification_body(resolve_language(settings->language), review));
}

void DesktopApp::on_tray_menu(std::string_view id) {
  if (id == "open") {
    desktop_->present_main_window("");
  } else if (id == "toggle") {
    toggle_monitoring();
  } else if (id == "quit") {
    desktop_->quit(0);
  }
}

void DesktopApp::toggle_monitoring() {
  auto state = this->state();
  if (!state) return;
  // The flip works on the settings the store hands in, not on a copy loaded earlier here, and the
  // saved result comes back for the page.
  auto saved = store::modify_settings(*state->store, [](store::Settings& settings) -> Result<void> {
    settings.monitoring_paused = !settings.monitoring_paused;
    return {};
  });
  if (!saved.ok()) {
    log::get("tarnel_lib::tray")->error("failed to toggle monitoring: {}", saved.error());
    return;
  }
  // Runs only after the save succeeded; a failed save has returned above with watcher, tray and
  // page untouched. The page is told last, with the saved settings as JSON, or not at all if they
  // cannot be serialized.
  engine::reconfigure_watcher(state->engine);
  refresh_tray();
  std::string text;
  if (store::serialize_settings(*saved, text).ok()) emit("settings-changed", text);
}

Result<void> DesktopApp::restart(const std::filesystem::path& executable) {
  // Empty until the shell calls set_restart; calling an empty std::function would throw.
  if (!restart_) return AppError::invalid("this program cannot restart itself");
  return restart_(executable);
}

void DesktopApp::set_updater_config(UpdaterConfig config) {
  std::lock_guard lock(updater_mutex_);
  updater_ = std::move(config);
}

UpdaterConfig DesktopApp::updater_config() const {
  // Returns a copy made under the lock, so a check that blocks on the network never holds the
  // mutex.
  std::lock_guard lock(updater_mutex_);
  return updater_;
}

void DesktopApp::start_update_thread() {
  std::weak_ptr<DesktopApp> weak = weak_from_this();
  UpdateCheckLoop loop;
  // A null state is what the loop sees both before registration and after the app is gone.
  loop.state = [weak]() -> std::shared_ptr<const commands::AppState> {
    auto app = weak.lock();
    return app ? app->state() : nullptr;
  };
  loop.pending = pending_;
  loop.check = [weak]() -> Result<std::optional<UpdateInfo>> {
    // This strong pointer lives until the check returns, which keeps the pending update and the
    // emit callback's reference to app valid throughout.
    auto app = weak.lock();
    if (!app) return std::optional<UpdateInfo>();
    return check_for_update(
        app->updater_config(), app->pending_.get(),
        [&app](std::string_view event, std::string_view payload) { app->emit(event, payload); });
  };
  // The result is true every time, so this sleep never reports an interruption.
  loop.sleep = [](std::chrono::seconds duration) {
    std::this_thread::sleep_for(duration);
    return true;
  };
  // Nobody joins it: it ends with the process.
  platform::start_program_thread([loop = std::move(loop)] { run_update_check_thread(loop); }).detach();
}

Result<std::string> DesktopApp::check_for_updates() {
  auto found =
      check_for_update(updater_config(), pending_.get(),
                       [this](std::string_view event, std::string_view payload) { emit(event, payload); });
  // The updater's own error type is flattened to its display text, the form in which the page's
  // commands report errors.
  if (!found) return AppError::invalid(found.error().display());
  return update_info_json(*found);
}

Result<std::string> DesktopApp::get_pending_update() {
  return update_info_json(pending_->info());
}

Result<std::string> DesktopApp::install_update() {
  auto installed =
      app::install_update(updater_config(), pending_.get(), platform::running_user_install_root(),
                          [this](const std::filesystem::path& executable) { return restart(executable); });
  if (!installed) return AppError::invalid(installed.error().display());
  return std::string("null");
}

void DesktopApp::on_tray_activate() {
  desktop_->present_main_window("");
}

void DesktopApp::on_second_instance(std::string_view startup_token) {
  desktop_->present_main_window(startup_token);
}

}  // namespace tarnel::app
