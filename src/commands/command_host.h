// What the command layer needs of the desktop program above it: the event
// channel to the page, the tray, and the bodies of the commands whose work
// needs the shell's own libraries (HTTPS, signatures, the crash record).
// The desktop shell implements it; the tests use a recording one.
//
// Every body answers compact JSON text (the command's result) or an
// AppError, whose display text the page receives. A body the shell does not
// override answers Invalid "This isn't available in this build.".
#pragma once

#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "common/json_reader.h"
#include "common/result.h"

namespace tarnel::commands {

inline constexpr std::string_view kUnavailableText = "This isn't available in this build.";

// Invalid kUnavailableText.
AppError unavailable();

class CommandHost {
 public:
  virtual ~CommandHost() = default;

  // Sends `event` with the JSON text `payload` to every window of the page.
  // A failure to send is ignored. Called from any thread.
  virtual void emit(std::string_view event, std::string_view payload) = 0;
  // Brings the tray's tooltip and menu up to date. Called from any thread.
  virtual void refresh_tray() = 0;

  // The bodies kept by the shell, run on the thread that delivers the
  // page's requests unless marked otherwise.
  virtual Result<std::string> get_pending_crash_report() { return unavailable(); }
  virtual Result<std::string> discard_crash_report() { return unavailable(); }
  virtual Result<std::string> get_problem_report(const AppState&) { return unavailable(); }
  // Runs on a command-pool thread and may block for the upload.
  virtual Result<std::string> send_report(const json::Value& /*report*/, const std::string& /*note*/,
                                          const std::string& /*email*/) {
    return unavailable();
  }
  // Runs on a command-pool thread and may block for the check.
  virtual Result<std::string> check_for_updates() { return unavailable(); }
  virtual Result<std::string> get_pending_update() { return unavailable(); }
  // Runs on a command-pool thread; returns only when the install failed.
  virtual Result<std::string> install_update() { return unavailable(); }
  // What the window's last page left when its web view was let go (a JSON
  // string of the page's own text, or null), given back once.
  virtual Result<std::string> take_page_state() { return unavailable(); }
};

}  // namespace tarnel::commands
