// The seam between the desktop program's logic (this folder) and the GTK
// shell (shell/): what the logic asks of the window, the tray and the
// desktop. The shell implements it over GTK, GDBus and libnotify; the tests
// use a recording fake. Keeping GTK behind it lets the rules (when to
// notify, what the tray says, what a click does) run without a display.
#pragma once

#include <string>
#include <string_view>

#include "app/tray_texts.h"
#include "common/result.h"

namespace tarnel::app {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Callable from any thread: the shell posts the work to its main loop and
  // never waits for it.

  // Sends `event` with the JSON text `payload` to the page.
  virtual void emit(std::string_view event, std::string_view payload) = 0;
  // Re-texts the tray menu and its tooltip.
  virtual void set_tray_texts(const TrayTexts& texts) = 0;
  // Shows a desktop notification.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // Whether the main window is shown and has the keyboard focus, as its
  // last focus change left it.
  virtual bool main_window_focused() = 0;
  // Leaves the minimised state, shows and focuses the main window;
  // `startup_token` is the activation token of the start that asked for it,
  // or "".
  virtual void present_main_window(std::string_view startup_token) = 0;
  // Shows the main window (without raising or focusing it).
  virtual void show_main_window_only() = 0;
  // Ends the program with `status`.
  virtual void quit(int status) = 0;

  // Main thread only, once, during set-up: makes the tray icon and its menu
  // with the English texts. Fails with "asset not found: default window
  // icon" when there is no icon to show.
  virtual Result<void> build_tray() = 0;
};

}  // namespace tarnel::app
