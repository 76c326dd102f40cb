// The settings text: the default record's exact text, reading by the fixed
// rules (forms, defaults, refusals with positions), and round trips of every
// value the page can set.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "store/settings.h"

namespace tarnel::store {
namespace {

// Checks the JSON form of the settings record from both sides: the text the writer produces and
// what the reader accepts or refuses. The write helper turns a record into text, which the
// round-trip tests feed to deserialize_settings before comparing the result with what went in.
// Reading tests start from default_settings(), because fields absent from the text keep their
// defaults. Refusal tests pin the whole message, line and column included. The tests share no
// state, so they can run in any order.
std::string write(const Settings& s) {
  std::string out;
  // A non-fatal check, because gtest's ASSERT macros return without a value and so can't be used
  // in a function that returns a string.
  EXPECT_TRUE(serialize_settings(s, out).ok());
  return out;
}

TEST(SettingsJson, DefaultRecordText) {
  // The naming part is spliced in from its own serializer, so the comparison below pins the order
  // and spelling of the outer fields. The two checks after it pin how the naming text begins and
  // ends.
  const std::string naming = dump_compact(naming_rules_to_json(general_naming_rules()));
  EXPECT_EQ(write(default_settings()),
            "{\"monitoringPaused\":true,\"naming\":" + naming +
                ",\"automationLevel\":\"reviewUncertain\",\"theme\":\"system\",\"autoThreshold\":0.75,"
                "\"reviewThreshold\":0.45,\"assistant\":{\"enabled\":false,\"allowDocumentText\":false,"
                "\"allowActions\":false},\"trustedSenders\":[],\"companyNames\":[],"
                "\"statementAccountDigits\":false,\"readPhotoDocuments\":true,\"convertPhotos\":true,"
                "\"convertSpreadsheets\":false,\"convertWord\":false,\"convertOriginals\":\"originals\","
                "\"convertNoticeSeen\":false,\"startWithWindows\":false,\"notifications\":true,"
                "\"historyDays\":0,\"language\":\"\",\"onboarded\":false,\"checkForUpdates\":true}");
  // 87 characters reach just past the comma after defaultTemplate.
  EXPECT_EQ(
      naming.substr(0, 87),
      "{\"profile\":\"general\",\"defaultTemplate\":\"{date}_{vendor}_{description}_{document_type}\",");
  EXPECT_NE(naming.find("],\"customTypes\":[],\"financeVersion\":1}"), std::string::npos);
}

TEST(SettingsJson, ReadsForms) {
  struct Case {
    const char* text;
    std::function<void(Settings&)> expect;  // applied to the default record
  };
  // An array is read by field position: `[false]` sets only the first field, monitoringPaused, and
  // `[]` sets none. Unknown keys such as `future` are skipped with their whole nested value, and
  // whitespace around the document is allowed.
  const Case cases[] = {
      {"{}", [](Settings&) {}},
      {" \n[]\t", [](Settings&) {}},
      {"[false]", [](Settings& s) { s.monitoring_paused = false; }},
      {R"({"future":[{"a":1},{"b":[null]}],"onboarded":true})", [](Settings& s) { s.onboarded = true; }},
      {R"({"theme":{"dark":null},"automationLevel":"previewAll","convertOriginals":"beside"})",
       [](Settings& s) {
         // A variant may also be written as an object with the variant as key and null as value,
         // as `{"dark":null}` shows.
         s.theme = Theme::Dark;
         s.automation_level = AutomationLevel::PreviewAll;
         s.convert_originals = ConvertOriginals::Beside;
       }},
      {R"({"autoThreshold":1,"reviewThreshold":0.3})",
       [](Settings& s) {
         // An integer is accepted for a float field: `1` reads as 1.0f.
         s.auto_threshold = 1.0f;
         s.review_threshold = 0.3f;
       }},
      {R"({"historyDays":4294967295,"language":"fr\u00e9"})",
       [](Settings& s) {
         // The largest value a u32 holds; one more is refused in RefusalsWithPositions.
         s.history_days = 4294967295u;
         // The raw string above hands the reader the escape itself, while this literal holds the
         // decoded character, so the escape must be decoded to match.
         s.language = "fr\u00e9";
       }},
      {R"({"assistant":[true],"companyNames":[["ACME Corporation","ACME"]]})",
       [](Settings& s) {
         // Positions work in nested records too: the one element of `[true]` is `enabled`, and the
         // other two flags stay false.
         s.assistant.enabled = true;
         s.company_names = {{"ACME Corporation", "ACME"}};
       }},
  };
  for (const Case& c : cases) {
    Settings expected = default_settings();
    c.expect(expected);
    auto r = deserialize_settings(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    // Comparing whole records also catches a field that changed without being named in the case.
    EXPECT_EQ(*r, expected) << c.text;
  }
}

TEST(SettingsJson, RefusalsWithPositions) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Columns count from 1 and mostly point at the last character of the offending token: in
  // `{"theme":"Dark"}` the value spans columns 10 to 15, so 15 is reported. A null where a variant
  // is expected is reported at its first character instead, column 10. The long array holds 23
  // elements for 22 fields, so the last one counts as trailing.
  const Case cases[] = {
      {R"({"onboarded":true,"onboarded":true})", "duplicate field `onboarded` at line 1 column 29"},
      {R"({"theme":"Dark"})",
       "unknown variant `Dark`, expected one of `system`, `light`, `dark` at line 1 column 15"},
      {R"({"convertOriginals":"Beside"})",
       "unknown variant `Beside`, expected `originals` or `beside` at line 1 column 28"},
      {R"({"theme":null})", "expected value at line 1 column 10"},
      {R"({"monitoringPaused":null})", "invalid type: null, expected a boolean at line 1 column 24"},
      {R"({"language":null})", "invalid type: null, expected a string at line 1 column 16"},
      {R"({"historyDays":30.0})", "invalid type: floating point `30.0`, expected u32 at line 1 column 19"},
      {R"({"historyDays":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 17"},
      {R"({"historyDays":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 25"},
      {R"({"autoThreshold":"high"})", "invalid type: string \"high\", expected f32 at line 1 column 23"},
      {"true", "invalid type: boolean `true`, expected struct Settings at line 1 column 4"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[true,{},\"reviewUncertain\",\"system\",0.75,0.45,{},[],[],false,true,true,false,false,"
       "\"originals\",false,false,true,0,\"\",false,true,1]",
       "trailing characters at line 1 column 129"},
      // Faults inside nested records carry their own position.
      {"{\"naming\":{\n\"byType\":[{\"documentType\":\"Invoice\"}]}}",
       "missing field `template` at line 2 column 36"},
      {R"({"trustedSenders":null})", "invalid type: null, expected a sequence at line 1 column 22"},
  };
  for (const Case& c : cases) {
    auto r = deserialize_settings(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Json);
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

TEST(SettingsJson, ThresholdsWrittenInShortestFloatForm) {
  struct Case {
    float value;
    const char* text;
  };
  // Shortest means the fewest digits that still read back as the same float, so 0.1f is not
  // written with the extra digits its double value would show. Whole numbers keep a decimal part,
  // as in `1.0`.
  const Case cases[] = {{0.75f, "0.75"}, {0.45f, "0.45"}, {1.0f, "1.0"}, {0.0f, "0.0"},
                        {0.05f, "0.05"}, {0.1f, "0.1"},   {0.7f, "0.7"}, {0.95f, "0.95"}};
  for (const Case& c : cases) EXPECT_EQ(format_f32(c.value), c.text);
  Settings s;
  // JSON has no NaN, so the serializer writes null and still reports success. Refusing such a
  // value is left to save_settings and modify_settings.
  s.auto_threshold = std::nanf("");
  EXPECT_NE(write(s).find("\"autoThreshold\":null,"), std::string::npos);
}

TEST(SettingsJson, EveryPageStepReadsBackAsTheSameFloat) {
  // The page computes its steps in double precision; each reaches us as the
  // double's text and must come back as the float it narrowed to.
  for (int k = 0; k <= 20; ++k) {
    // The two formulas can give different doubles for one step: with k = 3 the product is
    // 0.15000000000000002 and the quotient 0.15. Both must survive the trip as floats.
    for (double step : {k * 0.05, k / 20.0}) {
      Settings s;
      s.auto_threshold = static_cast<float>(step);
      s.review_threshold = static_cast<float>(1.0 - step);
      auto back = deserialize_settings(write(s));
      ASSERT_TRUE(back.ok());
      // Exact equality is intended; a tolerance would hide a value that came back as a
      // neighbouring float.
      EXPECT_EQ(back->auto_threshold, s.auto_threshold) << step;
      EXPECT_EQ(back->review_threshold, s.review_threshold) << step;
    }
  }
}

TEST(SettingsJson, RoundTripOfAFullRecord) {
  // Nearly every field is moved off the default shown in DefaultRecordText, so one that the writer
  // or the reader drops comes back as its default and fails the final comparison. A new field
  // needs a non-default value here to be covered.
  Settings s;
  s.monitoring_paused = false;
  s.naming = builtin_profiles()[3].rules;
  // Covers the characters JSON must escape: quote, backslash, tab and another control character.
  // The slash in the last text needs no escape.
  s.naming.by_type.push_back({"Odd \"quoted\" \\ type\t\u0001", "{date}", "A\\B/C"});
  s.automation_level = AutomationLevel::FullyAutomatic;
  s.theme = Theme::Light;
  s.auto_threshold = 0.9f;
  s.review_threshold = 0.2f;
  s.assistant = {true, false, true};
  s.trusted_senders = {{"Hydro \u00c9lectrique", "Bill"}};
  s.company_names = {{"Big Name Incorporated", "BigName"}, {"\u682a\u5f0f\u4f1a\u793e", "KK"}};
  s.statement_account_digits = true;
  s.read_photo_documents = false;
  s.convert_photos = false;
  s.convert_spreadsheets = true;
  s.convert_word = true;
  s.convert_originals = ConvertOriginals::Beside;
  s.convert_notice_seen = true;
  s.start_with_windows = true;
  s.notifications = false;
  s.history_days = 365;
  s.language = "zh-Hant";
  s.onboarded = true;
  s.check_for_updates = false;
  const std::string text = write(s);
  // The tab takes its short escape and U+0001 the four-digit one. A round trip alone would accept
  // either form for the tab, so the text is checked as well.
  EXPECT_NE(text.find(R"("Odd \"quoted\" \\ type\t\u0001")"), std::string::npos);
  auto back = deserialize_settings(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, s);
}

TEST(SettingsJson, FieldIndexIsExactAndCaseSensitive) {
  EXPECT_EQ(settings_field("monitoringPaused"), 0u);
  EXPECT_EQ(settings_field("historyDays"), 18u);
  EXPECT_EQ(settings_field("checkForUpdates"), 21u);
  // 22 is one past the last field index, 21, and is the answer for a name that matches nothing,
  // including one that differs only in case. Adding a field shifts it.
  EXPECT_EQ(settings_field("Theme"), 22u);
  EXPECT_EQ(settings_field(""), 22u);
}

}  // namespace
}  // namespace tarnel::store
