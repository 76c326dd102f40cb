// The settings check: thresholds, company names, then the naming rules, and
// only the first problem reported.
#include "pipeline/settings_validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tarnel::pipeline {
namespace {

std::string message(const Result<void>& r) {
  return r ? "ok" : r.error().message();
}

// The fill constructor of std::string repeats a single char, but "é" takes two bytes in UTF-8.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Where a row breaks two rules, its expected text shows which check comes first: thresholds before
// company names, and language before naming.
TEST(ValidateSettings, FirstProblemInOrder) {
  struct Case {
    const char* what;
    std::function<void(store::Settings&)> change;
    const char* want;
  };
  // Each change starts from default settings, which the first row proves valid, so a problem can
  // come only from the change itself. The NaN row matters because every ordering comparison with
  // NaN is false: a test for "below 0 or above 1" alone would let it pass.
  const Case cases[] = {
      {"defaults", [](store::Settings&) {}, "ok"},
      {"both thresholds 1",
       [](store::Settings& s) {
         // The upper bound is included, and the two thresholds may be equal.
         s.auto_threshold = 1.0f;
         s.review_threshold = 1.0f;
       },
       "ok"},
      {"review threshold 0", [](store::Settings& s) { s.review_threshold = 0.0f; }, "ok"},
      {"auto threshold above 1, company names wrong too",
       [](store::Settings& s) {
         s.auto_threshold = 1.5f;
         s.company_names = {{"   ", "x"}};
       },
       "thresholds must be between 0 and 1"},
      {"negative review threshold", [](store::Settings& s) { s.review_threshold = -0.01f; },
       "thresholds must be between 0 and 1"},
      {"not a number", [](store::Settings& s) { s.auto_threshold = std::nanf(""); },
       "thresholds must be between 0 and 1"},
      {"review above auto",
       [](store::Settings& s) {
         // Both values are within range, so only their order is at fault.
         s.auto_threshold = 0.8f;
         s.review_threshold = 0.9f;
       },
       "the review threshold cannot be higher than the automatic threshold"},
      {"blank name",
       [](store::Settings& s) {
         // A name made of blanks alone counts as missing.
         s.company_names = {{"ACME CORP", "   "}};
       },
       "a company name entry is missing a name"},
      {"found of 120",
       [](store::Settings& s) {
         s.company_names = {{std::string(120, 'f'), "Acme"}};
       },
       "ok"},
      {"found of 121",
       [](store::Settings& s) {
         // The found text may have 120 characters and the name 80; each limit is tested at its
         // last allowed length and one past it.
         s.company_names = {{std::string(121, 'f'), "Acme"}};
       },
       "a company name is too long"},
      {"name of 80",
       [](store::Settings& s) {
         s.company_names = {{"acme", std::string(80, 'n')}};
       },
       "ok"},
      {"name of 81",
       [](store::Settings& s) {
         s.company_names = {{"acme", std::string(81, 'n')}};
       },
       "a company name is too long"},
      {"120 accented letters",
       [](store::Settings& s) {
         // These are 240 bytes, so passing shows that the limit counts characters and not bytes.
         s.company_names = {{repeat("é", 120), "Acme"}};
       },
       "ok"},
      {"blanks count toward the limit",
       [](store::Settings& s) {
         s.company_names = {{" " + std::string(118, 'f') + " ", "Acme"}};
       },
       "ok"},
      {"blanks count toward the limit, one over",
       [](store::Settings& s) {
         // 1 + 119 + 1 is 121. Trimmed first, the text would be 119 long and pass, so this row
         // shows that the length is taken before any trimming.
         s.company_names = {{" " + std::string(119, 'f') + " ", "Acme"}};
       },
       "a company name is too long"},
      {"first bad entry wins",
       [](store::Settings& s) {
         // The second entry lacks a name, yet the first one's length is reported: each entry is
         // checked in full before the next.
         s.company_names = {{"ok", std::string(81, 'n')}, {"", ""}};
       },
       "a company name is too long"},
      {"system language", [](store::Settings& s) { s.language = ""; }, "ok"},
      {"a name and an address as the language",
       [](store::Settings& s) { s.language = "Mary Jones, Hauptstra\u00DFe 12"; },
       "the language is not one of the available languages"},
      {"a code in another case", [](store::Settings& s) { s.language = "DE"; },
       "the language is not one of the available languages"},
      {"a code with a region", [](store::Settings& s) { s.language = "fr-CA"; },
       "the language is not one of the available languages"},
      {"language before the naming",
       [](store::Settings& s) {
         // The trailing blank is not trimmed away, so this is not the code "de". The pattern is
         // wrong as well, but the language is reported.
         s.language = "de ";
         s.naming.default_template = "{vendr}";
       },
       "the language is not one of the available languages"},
      {"naming checked last", [](store::Settings& s) { s.naming.default_template = "{vendr}"; },
       "Default pattern: unknown variable {vendr}"},
  };
  for (const auto& c : cases) {
    store::Settings settings;
    c.change(settings);
    EXPECT_EQ(message(validate_settings(settings)), c.want) << c.what;
  }
  // Every code the store lists must pass the check, so the list and the validation cannot drift
  // apart.
  for (std::string_view code : store::language_codes()) {
    store::Settings settings;
    settings.language = code;
    EXPECT_EQ(message(validate_settings(settings)), "ok") << code;
  }
  // Guards the loop above against an empty or shortened list; adding a language means changing
  // this number.
  EXPECT_EQ(store::language_codes().size(), 8u);
}

}  // namespace
}  // namespace tarnel::pipeline
