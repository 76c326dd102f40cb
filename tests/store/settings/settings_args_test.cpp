// Settings members read from the page's parsed argument, with the wording a
// parsed value calls for.
#include <gtest/gtest.h>

#include "store/settings_args.h"

namespace tarnel::store {
namespace {

using nlohmann::json;

template <class T>
std::string outcome(const Result<T>& r) {
  // Drops the value on success, so this helper suits the fault checks. Where the value matters,
  // the tests dereference the result instead.
  return r.ok() ? "ok" : r.error().message();
}

TEST(SettingsArgs, Enumerations) {
  EXPECT_EQ(*automation_level_from_value("reviewUncertain"), AutomationLevel::ReviewUncertain);
  // A variant may also come as an object with the variant as its single key and null as its value.
  // Another value is a fault, as the next check shows, and so is an object without a key.
  EXPECT_EQ(*automation_level_from_value(json::parse(R"({"reviewUncertain":null})")),
            AutomationLevel::ReviewUncertain);
  EXPECT_EQ(outcome(automation_level_from_value(json::parse(R"({"reviewUncertain":true})"))),
            "invalid type: boolean `true`, expected unit");
  // Variant names are matched with their case. The fault lists three variants as "one of" and,
  // further down, two variants joined by "or".
  EXPECT_EQ(
      outcome(automation_level_from_value("ReviewUncertain")),
      "unknown variant `ReviewUncertain`, expected one of `fullyAutomatic`, `reviewUncertain`, `previewAll`");
  EXPECT_EQ(outcome(theme_from_value(json::object())), "invalid value: map, expected map with a single key");
  EXPECT_EQ(outcome(theme_from_value(nullptr)), "invalid type: null, expected string or map");
  EXPECT_EQ(*theme_from_value("dark"), Theme::Dark);
  EXPECT_EQ(*convert_originals_from_value("beside"), ConvertOriginals::Beside);
  EXPECT_EQ(outcome(convert_originals_from_value("Beside")),
            "unknown variant `Beside`, expected `originals` or `beside`");
}

TEST(SettingsArgs, AssistantAndLists) {
  // Neither an empty object nor an empty array is a fault; both leave the three switches at their
  // defaults.
  EXPECT_EQ(*assistant_settings_from_value(json::object()), AssistantSettings{});
  EXPECT_EQ(*assistant_settings_from_value(json::array()), AssistantSettings{});
  // A short array fills the switches from the front and leaves the rest false, whereas a fourth
  // element is a fault.
  EXPECT_EQ(*assistant_settings_from_value(json::parse("[true]")), (AssistantSettings{true, false, false}));
  EXPECT_EQ(outcome(assistant_settings_from_value(json::parse("[true,true,true,true]"))),
            "invalid length 4, expected fewer elements in array");
  // A number is not converted to a switch, so 1 does not count as true.
  EXPECT_EQ(outcome(assistant_settings_from_value(json::parse(R"({"enabled":1})"))),
            "invalid type: integer `1`, expected a boolean");

  EXPECT_EQ(outcome(trusted_senders_from_value(json::parse(R"([{"organization":"Hydro"}])"))),
            "missing field `documentType`");
  // Objects and arrays may be mixed in one list, and the unknown key "x" is ignored. The order of
  // the senders is kept.
  EXPECT_EQ(*trusted_senders_from_value(
                json::parse(R"([{"organization":"H","documentType":"Bill","x":1},["O","T"]])")),
            (std::vector<TrustedSender>{{"H", "Bill"}, {"O", "T"}}));
  EXPECT_EQ(outcome(trusted_senders_from_value(json::parse(R"([["O"]])"))),
            "invalid length 1, expected struct TrustedSender with 2 elements");
  EXPECT_EQ(outcome(company_names_from_value(json::parse(R"([["a","b","c"]])"))),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(outcome(company_names_from_value(json::parse("[3]"))),
            "invalid type: integer `3`, expected struct CompanyName");
  EXPECT_EQ(outcome(company_names_from_value(nullptr)), "invalid type: null, expected a sequence");
  EXPECT_TRUE(company_names_from_value(json::array())->empty());
}

TEST(SettingsArgs, WholeArgumentTakesDefaultsNotStoredValues) {
  // The page sends the whole record; a member it leaves out is the default.
  auto s = settings_from_value(json::parse(R"({"onboarded":true,"unknown":{"x":[]}})"));
  ASSERT_TRUE(s.ok());
  // The theme was left out of the argument, so it comes from the defaults. The unknown key beside
  // it causes no fault.
  EXPECT_EQ(s->theme, Theme::System);
  EXPECT_TRUE(s->onboarded);
  // One bad member fails the whole argument, so the caller gets an error and no partly filled
  // settings.
  EXPECT_EQ(outcome(settings_from_value(json::parse(R"({"theme":"Dark"})"))),
            "unknown variant `Dark`, expected one of `system`, `light`, `dark`");
}

TEST(SettingsArgs, CompanyNamesEqualAndStartupError) {
  // The two lists differ just in the case of one text. The comparison is exact, so they count as
  // different, while two empty lists are equal.
  std::vector<CompanyName> a = {{"ACME Corp", "ACME"}};
  std::vector<CompanyName> b = {{"Acme Corp", "ACME"}};
  EXPECT_FALSE(company_names_equal(a, b));
  EXPECT_TRUE(company_names_equal(a, a));
  EXPECT_TRUE(company_names_equal({}, {}));
  // The given reason is appended to a fixed sentence. The display text carries no prefix for its
  // kind, unlike a Db error, which starts with "database error:".
  AppError e = startup_setting_error("autostart folder is read-only");
  EXPECT_EQ(e.kind(), AppError::Kind::Invalid);
  EXPECT_EQ(e.display(), "Couldn't change the startup setting: autostart folder is read-only");
}

}  // namespace
}  // namespace tarnel::store
