// The settings record's defaults and its JSON text, read by one reader over
// both JSON sources and written by hand so that the key order, the compact
// form and the threshold numbers come out exactly as the page expects.
#include "store/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace tarnel::store {
namespace {

// Converts the settings record to and from JSON by field index. The position of a key in this
// table is the index that selects a boolean member in kBoolFields or a case in the two switches,
// one in read_settings and one in serialize_settings. Reading starts from the default record and
// overwrites the fields it is given; writing walks all the indexes in order. Adding or moving a
// field therefore means changing the key table, the boolean table, both switches and the field
// count together.
constexpr std::array<std::string_view, kSettingsFieldCount> kKeys = {
    "monitoringPaused",   "naming",           "automationLevel",     "theme",        "autoThreshold",
    "reviewThreshold",    "assistant",        "trustedSenders",      "companyNames", "statementAccountDigits",
    "readPhotoDocuments", "convertPhotos",    "convertSpreadsheets", "convertWord",  "convertOriginals",
    "convertNoticeSeen",  "startWithWindows", "notifications",       "historyDays",  "language",
    "onboarded",          "checkForUpdates"};

// The position of a name is the numeric value of its enumerator, for reading and writing alike:
// "previewAll" is 2, as is AutomationLevel::PreviewAll. The theme and originals tables follow the
// same rule, so reorder a table only along with its enum.
constexpr std::array<std::string_view, 3> kAutomationNames = {"fullyAutomatic", "reviewUncertain",
                                                              "previewAll"};
constexpr std::array<std::string_view, 3> kThemeNames = {"system", "light", "dark"};
constexpr std::array<std::string_view, 2> kOriginalsNames = {"originals", "beside"};
constexpr std::array<std::string_view, 8> kLanguageCodes = {"en", "fr", "es",      "de",
                                                            "ja", "ko", "zh-Hans", "zh-Hant"};

constexpr json::RecordShape kShape{"Settings", kKeys, 0, 0};

using BoolField = bool Settings::*;
// The boolean members by field index; null for the others.
constexpr std::array<BoolField, kSettingsFieldCount> kBoolFields = {&Settings::monitoring_paused,
                                                                    nullptr,
                                                                    nullptr,
                                                                    nullptr,
                                                                    nullptr,
                                                                    nullptr,
                                                                    nullptr,
                                                                    nullptr,
                                                                    nullptr,
                                                                    &Settings::statement_account_digits,
                                                                    &Settings::read_photo_documents,
                                                                    &Settings::convert_photos,
                                                                    &Settings::convert_spreadsheets,
                                                                    &Settings::convert_word,
                                                                    nullptr,
                                                                    &Settings::convert_notice_seen,
                                                                    &Settings::start_with_windows,
                                                                    &Settings::notifications,
                                                                    nullptr,
                                                                    nullptr,
                                                                    &Settings::onboarded,
                                                                    &Settings::check_for_updates};

// The index of the matched name is cast straight to the enum, so "light", at position 1, becomes
// Theme::Light. The compiler does not check that `names` belongs to E; the caller has to pair them
// correctly.
template <class E, class In>
Result<void> read_enum(In in, std::span<const std::string_view> names, E& field) {
  TRY_ASSIGN(size_t index, in.read_variant(names));
  field = static_cast<E>(index);
  return {};
}

// Fields are filled into a local record that starts with the defaults, so a field that is not
// given keeps its default, and a fault in any field means no partly read record is returned.
template <class In>
Result<Settings> read_settings(In in) {
  Settings s = default_settings();
  TRY(json::read_record(in, kShape, [&](size_t index, In value) -> Result<void> {
    // A non-null entry means a boolean, which is finished here: index 9 sets
    // statement_account_digits. Index 3 is null and goes on to the switch.
    if (BoolField field = kBoolFields[index]) {
      TRY_ASSIGN(s.*field, value.read_bool("a boolean"));
      return {};
    }
    // The case numbers are positions in kKeys. Booleans such as 0 or 20 have already returned and
    // need no case.
    switch (index) {
      case 1: {
        TRY_ASSIGN(s.naming, read_naming_rules(value));
        return {};
      }
      case 2:
        return read_enum(value, kAutomationNames, s.automation_level);
      case 3:
        return read_enum(value, kThemeNames, s.theme);
      case 4: {
        TRY_ASSIGN(s.auto_threshold, value.read_f32("f32"));
        return {};
      }
      case 5: {
        TRY_ASSIGN(s.review_threshold, value.read_f32("f32"));
        return {};
      }
      case 6: {
        TRY_ASSIGN(s.assistant, read_assistant_settings(value));
        return {};
      }
      case 7: {
        TRY_ASSIGN(s.trusted_senders, read_trusted_senders(value));
        return {};
      }
      case 8: {
        TRY_ASSIGN(s.company_names, read_company_names(value));
        return {};
      }
      case 14:
        return read_enum(value, kOriginalsNames, s.convert_originals);
      case 18: {
        TRY_ASSIGN(s.history_days, value.read_u32("u32"));
        return {};
      }
      // Any index without a case ends up here, so a new field that is not boolean needs its own
      // case or its value would be read into the language. The code is stored as given, without
      // asking is_known_language.
      default: {  // 19
        TRY_ASSIGN(s.language, value.read_string("a string"));
        return {};
      }
    }
  }));
  return s;
}

// The key is written without escaping, which holds as long as the names in kKeys contain no quote,
// backslash or control character.
void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void append_bool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

// dump_compact adds the surrounding quotes as well as the escapes, so an empty language comes out
// as two quote characters.
void append_text(std::string& out, std::string_view text) {
  out += dump_compact(nlohmann::ordered_json(std::string(text)));
}

// JSON has no notation for NaN or infinity, so these must be caught before format_f32 would write
// them as bare words.
void append_threshold(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  out += format_f32(value);
}

}  // namespace

std::span<const std::string_view> automation_level_names() {
  return kAutomationNames;
}
std::span<const std::string_view> theme_names() {
  return kThemeNames;
}
std::span<const std::string_view> convert_originals_names() {
  return kOriginalsNames;
}
std::span<const std::string_view> language_codes() {
  return kLanguageCodes;
}
// The comparison is exact, with no case folding or region fallback: "zh-Hans" is known, "zh-hans"
// and "en-US" are not.
bool is_known_language(std::string_view code) {
  return code.empty() ||
         std::find(kLanguageCodes.begin(), kLanguageCodes.end(), code) != kLanguageCodes.end();
}
// The enumerator is used as an index without a range check, here and in the two functions below,
// so the value must be one of the declared enumerators.
std::string_view automation_level_text(AutomationLevel level) {
  return kAutomationNames[static_cast<size_t>(level)];
}
std::string_view theme_text(Theme theme) {
  return kThemeNames[static_cast<size_t>(theme)];
}
std::string_view convert_originals_text(ConvertOriginals originals) {
  return kOriginalsNames[static_cast<size_t>(originals)];
}

// The values come from the member initialisers in the struct, one of which calls
// general_naming_rules, so every call builds a fresh set of naming rules.
Settings default_settings() {
  return Settings{};
}

size_t settings_field(std::string_view key) {
  return json::field_index(kKeys, key);
}

Result<Settings> deserialize_settings(std::string_view text) {
  return json::read_text(text, [](json::TextIn in) { return read_settings(in); });
}

Result<Settings> settings_from_value(const json::Value& value) {
  return read_settings(json::ValueIn(value));
}

// The float overload of to_chars gives the shortest digits that identify the float. It writes no
// terminating zero, so the end of the text is taken from result.ptr.
std::string format_f32(float value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // 1.0f prints as "1" and becomes "1.0"; "0.45" already has a point. The search for "e" keeps
  // "1e-05" from turning into "1e-05.0", and the finite test keeps "inf" from becoming "inf.0".
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// Text already in `out` is kept. For the default record the appended part begins with
// {"monitoringPaused":true,"naming":{ and goes on in key order.
Result<void> serialize_settings(const Settings& s, std::string& out) {
  out += '{';
  for (size_t index = 0; index < kSettingsFieldCount; ++index) {
    if (index) out += ',';
    append_key(out, kKeys[index]);
    if (BoolField field = kBoolFields[index]) {
      append_bool(out, s.*field);
      continue;
    }
    switch (index) {
      case 1:
        // ordered_json keeps members in the order they were inserted, so the nested object retains
        // its own key order in the text.
        out += dump_compact(naming_rules_to_json(s.naming));
        break;
      case 2:
        append_text(out, automation_level_text(s.automation_level));
        break;
      case 3:
        append_text(out, theme_text(s.theme));
        break;
      case 4:
        // Thresholds bypass the JSON library, which stores floating-point numbers as double: 0.45f
        // would then print as 0.44999998807907104.
        append_threshold(out, s.auto_threshold);
        break;
      case 5:
        append_threshold(out, s.review_threshold);
        break;
      case 6:
        out += dump_compact(assistant_settings_to_json(s.assistant));
        break;
      case 7:
        out += dump_compact(trusted_senders_to_json(s.trusted_senders));
        break;
      case 8:
        out += dump_compact(company_names_to_json(s.company_names));
        break;
      case 14:
        append_text(out, convert_originals_text(s.convert_originals));
        break;
      case 18:
        out += std::to_string(s.history_days);
        break;
      // Stands for index 19, the language. As in read_settings, a new field that is not boolean
      // needs a case of its own, or the language would be written under its key.
      default:
        append_text(out, s.language);
        break;
    }
  }
  out += '}';
  return {};
}

}  // namespace tarnel::store
