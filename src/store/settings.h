// The user's settings record: every switch, threshold and list the program
// keeps about how it works, with its defaults and its JSON text. The record
// lives only in the database (settings_store.h); every reader loads it when
// it needs it and every writer saves it whole. The page receives and sends
// back the same JSON text.
//
// Reading checks shape only (types, required keys, repeated keys); whether
// the thresholds lie between 0 and 1 or the naming rules are usable is the
// business of the settings validation and the naming checks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_reader.h"
#include "common/result.h"
#include "store/naming_rules.h"
#include "store/profiles.h"

namespace tarnel::store {

// How much the pipeline does without asking.
enum class AutomationLevel : uint8_t { FullyAutomatic, ReviewUncertain, PreviewAll };
enum class Theme : uint8_t { System, Light, Dark };
// Where the original of an automatic conversion goes: the sub-folder
// "Originals", or next to the converted file.
enum class ConvertOriginals : uint8_t { Originals, Beside };

// The JSON texts in variant order: "fullyAutomatic", "reviewUncertain",
// "previewAll"; "system", "light", "dark"; "originals", "beside".
std::span<const std::string_view> automation_level_names();
std::span<const std::string_view> theme_names();
std::span<const std::string_view> convert_originals_names();
std::string_view automation_level_text(AutomationLevel level);
std::string_view theme_text(Theme theme);
std::string_view convert_originals_text(ConvertOriginals originals);

// The codes of the languages the program speaks, as the `language` setting
// holds them: "en", "fr", "es", "de", "ja", "ko", "zh-Hans", "zh-Hant".
std::span<const std::string_view> language_codes();
// One of those codes, or empty (the system's language).
bool is_known_language(std::string_view code);

// Declaration order is the key order of the written JSON and the value order
// of the array form. A default-constructed record is the default record.
struct Settings {
  bool monitoring_paused = true;                                        // "monitoringPaused"
  NamingRules naming = general_naming_rules();                          // "naming"
  AutomationLevel automation_level = AutomationLevel::ReviewUncertain;  // "automationLevel"
  Theme theme = Theme::System;                                          // "theme"
  float auto_threshold = 0.75f;                                         // "autoThreshold"
  float review_threshold = 0.45f;                                       // "reviewThreshold"
  AssistantSettings assistant;                                          // "assistant"
  std::vector<TrustedSender> trusted_senders;                           // "trustedSenders"
  std::vector<CompanyName> company_names;                               // "companyNames"
  bool statement_account_digits = false;                                // "statementAccountDigits"
  bool read_photo_documents = true;                                     // "readPhotoDocuments"
  bool convert_photos = true;                                           // "convertPhotos"
  bool convert_spreadsheets = false;                                    // "convertSpreadsheets"
  bool convert_word = false;                                            // "convertWord"
  ConvertOriginals convert_originals = ConvertOriginals::Originals;     // "convertOriginals"
  bool convert_notice_seen = false;                                     // "convertNoticeSeen"
  bool start_with_windows = false;                                      // "startWithWindows"
  bool notifications = true;                                            // "notifications"
  uint32_t history_days = 0;                                            // "historyDays"; 0 keeps all
  std::string language;                                                 // "language"; empty: the system's
  bool onboarded = false;                                               // "onboarded"
  bool check_for_updates = true;                                        // "checkForUpdates"
  bool operator==(const Settings&) const = default;
};

inline constexpr size_t kSettingsFieldCount = 22;

Settings default_settings();

// The field index 0..21 of a member name (exact bytes), 22 for any other.
size_t settings_field(std::string_view key);

// Reads the settings text: the object form (any order, unknown keys skipped,
// missing keys at their defaults) or the array form, with only white space
// after it. Faults carry " at line L column C".
Result<Settings> deserialize_settings(std::string_view text);

// The same rules over an already parsed value (the page's settings argument);
// faults carry no position.
Result<Settings> settings_from_value(const json::Value& value);

// Appends the compact text: all 22 members in declaration order. A threshold
// that is not finite is written as null (save_settings refuses such a
// record); nothing else can fail.
Result<void> serialize_settings(const Settings& settings, std::string& out);

// A threshold in the shortest text that reads back as the same float, with
// ".0" after a whole number: "0.45", "1.0".
std::string format_f32(float value);

}  // namespace tarnel::store
