// The page's open and save dialogs: GtkFileChooserNative on the window
// "main" (the portal's chooser where there is one), one at a time. The page
// gets a path, a list of paths (open with `multiple`), or null on cancel; a
// chosen path that is not valid UTF-8 is refused, never passed on mangled.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "common/result.h"

namespace tarnel::app::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> patterns;  // one case-free glob per extension
};

struct DialogOptions {
  bool save = false;
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::string default_path;
  std::vector<DialogFilter> filters;
};

// The page's options object, checked; unknown keys are ignored.
Result<DialogOptions> read_dialog_options(bool save, const json::Value& options);

// "pdf" or ".PDF" -> "*.[pP][dD][fF]": filters match in any letter case.
std::string case_free_pattern(std::string_view extension);

// The chooser's answer for the page: null when nothing was chosen.
commands::Reply dialog_answer(const DialogOptions& options, const std::vector<std::string>& chosen);

class Dialogs {
 public:
  explicit Dialogs(GtkWindow* parent) : parent_(parent) {}

  // Main thread. Answers `respond` once, when the dialog closes.
  void request(bool save, const json::Value& options, commands::Responder respond);

 private:
  static void on_response(GtkNativeDialog* dialog, gint response, gpointer self);

  GtkWindow* parent_;
  GtkFileChooserNative* open_ = nullptr;  // the dialog on screen, if any
  DialogOptions options_;
  commands::Responder respond_;
};

}  // namespace tarnel::app::shell
