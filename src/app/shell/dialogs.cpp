/*
 * Turns the page's dialog options into a native GTK file chooser, and the user's choice into a
 * JSON reply. request() checks the options, sets up the chooser and returns while it is on screen;
 * on_response() later collects the chosen names and answers with dialog_answer(). The options and
 * the responder wait in members between the two. A non-null open_ marks a dialog as showing, and a
 * second request is refused until it is cleared.
 */
#include "app/shell/dialogs.h"

#include <cctype>
#include <filesystem>

#include "app/shell/main_loop.h"

namespace tarnel::app::shell {

namespace {

commands::Reply rejected(std::string_view text) {
  return {false, nlohmann::json(std::string(text)).dump()};
}

// A missing key and a null both give the empty text, so callers cannot tell them from "". Only a
// value of another type is an error.
Result<std::string> text_option(const json::Value& options, const char* key) {
  auto found = options.find(key);
  if (found == options.end() || found->is_null()) return std::string();
  if (!found->is_string())
    return AppError::invalid(std::string("dialog option `") + key + "` must be a text");
  return found->get<std::string>();
}

// Nothing is converted: the number 1 or the text "true" is an error, while a missing key or null
// means false.
Result<bool> flag_option(const json::Value& options, const char* key) {
  auto found = options.find(key);
  if (found == options.end() || found->is_null()) return false;
  if (!found->is_boolean())
    return AppError::invalid(std::string("dialog option `") + key + "` must be true or false");
  return found->get<bool>();
}

}  // namespace

// Leading dots and stars are dropped first, so "*.Tar.gz" gives "*.[tT][aA][rR].[gG][zZ]". Digits
// stay as they are: "mp3" gives "*.[mM][pP]3". When nothing is left, as with "*", the pattern
// matches every file.
std::string case_free_pattern(std::string_view extension) {
  while (!extension.empty() && (extension.front() == '.' || extension.front() == '*'))
    extension.remove_prefix(1);
  if (extension.empty()) return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    // std::isalpha() is undefined for a negative char, which a byte of a non-ASCII letter can be.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') {
      // A character with a meaning in globs becomes a set of one: "?" goes in as "[?]" and no
      // longer stands for any character.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

Result<DialogOptions> read_dialog_options(bool save, const json::Value& options) {
  DialogOptions out;
  out.save = save;
  // Null means no options were given and leaves the defaults, with `save` already set.
  if (options.is_null()) return out;
  if (!options.is_object()) return AppError::invalid("the dialog's options must be an object");
  TRY_ASSIGN(out.title, text_option(options, "title"));
  TRY_ASSIGN(out.default_path, text_option(options, "defaultPath"));
  // A save dialog keeps both flags false whatever the page sent, so its answer is one path and
  // never a list.
  if (!save) {
    TRY_ASSIGN(out.directory, flag_option(options, "directory"));
    TRY_ASSIGN(out.multiple, flag_option(options, "multiple"));
  }
  if (auto filters = options.find("filters"); filters != options.end() && !filters->is_null()) {
    if (!filters->is_array()) return AppError::invalid("dialog option `filters` must be a list");
    for (const json::Value& filter : *filters) {
      if (!filter.is_object()) return AppError::invalid("a dialog filter must be an object");
      DialogFilter made;
      TRY_ASSIGN(made.name, text_option(filter, "name"));
      // The list must be there, though it may be empty; the name may be missing and is then empty.
      auto extensions = filter.find("extensions");
      if (extensions == filter.end() || !extensions->is_array())
        return AppError::invalid("a dialog filter needs a list of extensions");
      for (const json::Value& extension : *extensions) {
        if (!extension.is_string()) return AppError::invalid("a dialog filter's extensions must be texts");
        made.patterns.push_back(case_free_pattern(extension.get<std::string>()));
      }
      out.filters.push_back(std::move(made));
    }
  }
  return out;
}

commands::Reply dialog_answer(const DialogOptions& options, const std::vector<std::string>& chosen) {
  // Checked before any dump(), which throws on text that is not UTF-8. One bad path refuses the
  // whole choice, even if the others could be used.
  for (const std::string& path : chosen) {
    if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr))
      return rejected("The chosen path is not valid UTF-8 and cannot be used.");
  }
  if (chosen.empty()) return {true, "null"};
  // With `multiple` a single choice is still a list: ["/a"] and not "/a". Choosing nothing was
  // answered with null above, never with [].
  if (options.multiple) return {true, nlohmann::json(chosen).dump()};
  return {true, nlohmann::json(chosen.front()).dump()};
}

void Dialogs::request(bool save, const json::Value& raw, commands::Responder respond) {
  TARNEL_ASSERT_MAIN_THREAD("Dialogs::request");
  // Returns before options_ and respond_ are touched, as they belong to the dialog on screen.
  if (open_ != nullptr) {
    respond(rejected("Another dialog is already open."));
    return;
  }
  auto options = read_dialog_options(save, raw);
  if (!options.ok()) {
    respond(rejected(options.error().display()));
    return;
  }
  options_ = std::move(*options);
  const GtkFileChooserAction action = options_.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options_.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                           : GTK_FILE_CHOOSER_ACTION_OPEN;
  // The null labels leave the buttons to GTK's defaults. The reference made here is ours and is
  // released in on_response().
  open_ = gtk_file_chooser_native_new(options_.title.empty() ? nullptr : options_.title.c_str(), parent_,
                                      action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(open_);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(open_), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, options_.multiple ? TRUE : FALSE);
  // Saving over a file asks first.
  if (options_.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const DialogFilter& filter : options_.filters) {
    GtkFileFilter* made = gtk_file_filter_new();
    if (!filter.name.empty()) gtk_file_filter_set_name(made, filter.name.c_str());
    for (const std::string& pattern : filter.patterns) gtk_file_filter_add_pattern(made, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, made);  // takes the floating reference
  }
  if (!options_.default_path.empty()) {
    const std::filesystem::path given(options_.default_path);
    std::error_code error;
    // An existing folder is opened. Otherwise, to save, "/home/u/a.pdf" opens /home/u and proposes
    // the name a.pdf, while a bare "a.pdf" sets only the name; to open, the file itself is
    // selected. The error_code form makes a path that cannot be read count as no folder instead of
    // throwing.
    if (std::filesystem::is_directory(given, error)) {
      gtk_file_chooser_set_current_folder(chooser, given.c_str());
    } else if (options_.save) {
      if (given.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, given.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, given.filename().c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, given.c_str());
    }
  }
  respond_ = std::move(respond);
  g_signal_connect(open_, "response", G_CALLBACK(on_response), this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(open_));
}

void Dialogs::on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<Dialogs*>(data);
  std::vector<std::string> chosen;
  // Any other response, such as cancel or closing the window, leaves the list empty, and the page
  // gets null.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = names; item != nullptr; item = item->next) {
      chosen.emplace_back(static_cast<char*>(item->data));
      // The path was copied into `chosen`, so each name is freed here and the list's own nodes
      // after the loop.
      g_free(item->data);
    }
    g_slist_free(names);
  }
  // The state is cleared before the answer goes out, so that a request made from within respond()
  // finds no dialog open. The reply is built from options_ before respond() is entered, so such a
  // request cannot change it.
  commands::Responder respond = std::move(self->respond_);
  self->respond_ = nullptr;
  self->open_ = nullptr;
  g_object_unref(dialog);
  respond(dialog_answer(self->options_, chosen));
}

}  // namespace tarnel::app::shell
