// The desktop program's logic above the shell: the set-up step that opens
// the database and starts the engine, the engine's change callback with the
// review notification, the tray's texts and menu, and what a second start or
// a click on the tray does. It talks to the window, the tray and the desktop
// only through the Desktop seam, and to the page's commands as their
// CommandHost.
//
// Threads: set_up, on_tray_menu and on_tray_activate run on the main
// thread; on_activity_changed, refresh_tray and emit may run on any thread
// (the engine's, a command's, the main one), several at once.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop.h"
#include "app/page_memory.h"
#include "app/review_notify.h"
#include "app/update/updates.h"
#include "commands/app_state.h"
#include "commands/command_host.h"
#include "commands/dispatch.h"
#include "common/result.h"

namespace tarnel::app {

class DesktopApp final : public commands::CommandHost, public std::enable_shared_from_this<DesktopApp> {
 public:
  using Now = std::function<MonotonicClock::time_point()>;

  // `args` are the process's arguments, the program path first. `now` is the
  // monotonic clock (a test passes its own).
  static std::shared_ptr<DesktopApp> create(std::shared_ptr<Desktop> desktop, std::vector<std::string> args,
                                            Now now = MonotonicClock::now);

  // The set-up step, once, on the main thread, with the hidden main window
  // in place: folders, database, history retention, engine, AppState, tray,
  // and the window shown unless "--minimized" was given. The first error
  // that stops start-up is returned, after it went through the panic hook
  // with setup_failure_message (a crash report, once the crash hook is
  // installed); threads already started keep running.
  Result<void> set_up();

  // What set_up does from AppState on, with a state made elsewhere (the
  // tests give an engine without threads): registers it and the store's
  // activity listener, takes the review baseline, builds the tray. The daily
  // update check is set_up's alone.
  Result<void> set_up_with(commands::AppState state);

  // The engine's change callback: tells the page, re-texts the tray and,
  // when more files wait for review than at the last look, may show the
  // review notification.
  void on_activity_changed();
  // A callable for the engine that keeps no DesktopApp alive: after the app
  // is gone it does nothing.
  std::function<void()> change_callback();

  // The menu item `id` ("open", "toggle", "quit") was clicked.
  void on_tray_menu(std::string_view id);
  // The tray icon was activated (left click).
  void on_tray_activate();
  // A second start handed over its activation token.
  void on_second_instance(std::string_view startup_token);

  // The shared state once set-up registered it, else null.
  std::shared_ptr<const commands::AppState> state() const { return commands_->app_state(); }
  // What the page's requests are dispatched to.
  commands::Commands& commands() { return *commands_; }

  // How the program starts itself over (the shell's; gives the guard up,
  // starts the executable with the current arguments, ends with status 0).
  using Restart = std::function<Result<void>(const std::filesystem::path& executable)>;
  void set_restart(Restart restart) { restart_ = std::move(restart); }
  // Returns only when the new process could not be started.
  Result<void> restart(const std::filesystem::path& executable);

  // Where updates are checked and what their packages are verified with;
  // the build's own unless a test build points it at its own server.
  void set_updater_config(UpdaterConfig config);

  // CommandHost.
  void emit(std::string_view event, std::string_view payload) override;
  void refresh_tray() override;
  Result<std::string> get_pending_crash_report() override;
  Result<std::string> discard_crash_report() override;
  Result<std::string> get_problem_report(const commands::AppState& state) override;
  // On a command-pool thread; blocks for the upload.
  Result<std::string> send_report(const json::Value& report, const std::string& note,
                                  const std::string& email) override;
  // Run on a command-pool thread; check_for_updates blocks for the check,
  // install_update returns only when the install failed.
  Result<std::string> check_for_updates() override;
  Result<std::string> get_pending_update() override;
  Result<std::string> install_update() override;
  Result<std::string> take_page_state() override { return page_memory_.take(); }

  // What the page leaves when its web view goes, for the next page.
  PageMemory& page_memory() { return page_memory_; }

 private:
  DesktopApp(std::shared_ptr<Desktop> desktop, std::vector<std::string> args, Now now);
  Result<void> set_up_steps();
  void toggle_monitoring();
  // The page-and-tray refresh behind emit_activity_changed: no notification.
  void on_jobs_changed();
  // Starts the detached daily update check.
  void start_update_thread();

  std::shared_ptr<Desktop> desktop_;
  std::vector<std::string> args_;
  Now now_;
  std::unique_ptr<commands::Commands> commands_;
  // Created by the set-up step before the engine may call back.
  std::shared_ptr<ReviewNotifyState> review_;
  std::atomic<bool> tray_ready_{false};
  Restart restart_;
  UpdaterConfig updater_config() const;

  mutable std::mutex updater_mutex_;
  UpdaterConfig updater_ = built_in_updater_config();
  // There from the start, so every command and the update thread find it.
  const std::shared_ptr<PendingUpdate> pending_ = std::make_shared<PendingUpdate>();
  PageMemory page_memory_;
};

// The one line a failed set-up prints before the program ends with status 101:
// the prefix, then the error's text.
inline constexpr std::string_view kSetupFailurePrefix =
    "Failed to setup app: error encountered during setup hook: ";
std::string setup_failure_message(const AppError& error);

inline constexpr int kSetupFailedStatus = 101;

}  // namespace tarnel::app
