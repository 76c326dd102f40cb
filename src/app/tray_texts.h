// The texts the desktop shell shows by itself, outside the page: the tray
// menu, the tray tooltip and the review notification, in the eight shell
// languages, and how the shell language follows the `language` setting or,
// when that is empty, the session's locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::app {

// Entry numbers of the shell text table.
enum TrayText : int {
  kTextOpen = 0,
  kTextPause = 1,
  kTextResume = 2,
  kTextQuit = 3,
  kTextStatusPaused = 4,
  kTextNoFolders = 5,
  kTextOneFolder = 6,
  kTextFolders = 7,
  kTextToReview = 8,
  kTextNotifyOne = 9,
  kTextNotifyMany = 10,
};

// One of "en", "fr", "es", "de", "ja", "ko", "zh-Hans", "zh-Hant". An empty
// setting takes the first non-empty of LC_ALL, LC_MESSAGES and LANG, with
// its codeset and modifier dropped; C and POSIX (or nothing set) give "en".
std::string resolve_language(std::string_view setting);

// The same with the session's locale given (what the environment would
// supply), so the rule can be checked without changing the environment.
std::string resolve_language_with(std::string_view setting, std::string_view session_locale);

// The locale name the session's environment gives (LC_ALL, LC_MESSAGES,
// LANG, the first non-empty), or "".
std::string session_locale();

// The entry of the table in the column whose code equals `language` exactly;
// any other code gives the English column. `entry` is 0 to 10.
std::string_view tray_text(std::string_view language, int entry);

// tray_text with every "{n}" replaced by `n` in decimal.
std::string tray_text_n(std::string_view language, int entry, int64_t n);

// What the tray shows for one state of the program.
struct TrayTexts {
  std::string open;
  std::string toggle;
  std::string quit;
  std::string tooltip;
  bool operator==(const TrayTexts&) const = default;
};

// `review` none leaves the review part out, as does 0.
TrayTexts tray_texts(std::string_view language, bool paused, uint64_t watching,
                     std::optional<int64_t> review);

// The body of the review notification for `review` files waiting.
std::string review_notification_body(std::string_view language, int64_t review);

}  // namespace tarnel::app
