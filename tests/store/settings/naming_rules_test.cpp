// The naming rules and the other settings sub-records: their defaults,
// required keys, array forms and key order, read from the settings text and
// from parsed values alike.
#include <gtest/gtest.h>

#include "store/naming_rules.h"
#include "store/profiles.h"
#include "store/settings.h"

namespace tarnel::store {
namespace {

// Reads the rules through the full settings text, so faults carry a position counted in the whole
// text. The prefix {"naming": adds 10 columns: in {"financeVersion":-1} the number ends at column
// 20 and is reported at column 30.
Result<NamingRules> naming_from_text(const std::string& naming) {
  auto s = deserialize_settings("{\"naming\":" + naming + "}");
  if (!s.ok()) return s.error();
  return s->naming;
}

TEST(NamingRulesJson, MissingKeysTakeTheGeneralRulesButFinanceVersionZero) {
  NamingRules general = general_naming_rules();
  NamingRules expected = general;
  // The general rules have version 1. A naming record that lacks the key reads as 0 instead, which
  // keeps it distinguishable from one that states version 1.
  expected.finance_version = 0;
  EXPECT_EQ(*naming_from_text("{}"), expected);
  // An empty array counts as a record with no members given, so it gets the same defaults as an
  // empty object.
  EXPECT_EQ(*naming_from_text("[]"), expected);
  expected.profile = "mine";
  expected.default_template = "{vendor}";
  EXPECT_EQ(*naming_from_text(R"({"profile":"mine","defaultTemplate":"{vendor}"})"), expected);
  // Array elements fill the members in order, profile first and then the default template; the
  // missing tail takes the defaults. This goes through the parsed-value reader, which must agree
  // with the text reader.
  EXPECT_EQ(*naming_rules_from_value(nlohmann::json::parse(R"(["mine","{vendor}"])")), expected);
  // Without a naming key at all the record has the general rules as they are.
  EXPECT_EQ(deserialize_settings("{}")->naming, general);
}

TEST(NamingRulesJson, SubRecordForms) {
  struct Case {
    const char* naming;
    const char* result;  // the rules written back, or the fault
  };
  // A type rule needs its type and template, while a missing folder becomes an empty text in the
  // object and the array form alike. Written keys have a fixed order whatever the input order, and
  // unknown keys are dropped. An extra array element reads as "trailing characters" here, because
  // the text reader stops where it expects the closing bracket.
  const Case cases[] = {
      {R"({"byType":[{"documentType":"Invoice","template":"{date}"}],"customTypes":[],"financeVersion":2})",
       R"("byType":[{"documentType":"Invoice","template":"{date}","folder":""}],"customTypes":[],"financeVersion":2})"},
      {R"({"byType":[["Invoice","{date}"]],"customTypes":[],"financeVersion":1})",
       R"("byType":[{"documentType":"Invoice","template":"{date}","folder":""}],"customTypes":[],"financeVersion":1})"},
      {R"({"byType":[{"folder":"x","template":"t","documentType":"d","future":{"k":[1]}}],"customTypes":[],"financeVersion":1})",
       R"("byType":[{"documentType":"d","template":"t","folder":"x"}],"customTypes":[],"financeVersion":1})"},
      {R"({"byType":[],"customTypes":[{"phrases":["a","b"],"name":"N"}],"financeVersion":1})",
       R"("byType":[],"customTypes":[{"name":"N","phrases":["a","b"]}],"financeVersion":1})"},
      {R"({"byType":[{"documentType":"Invoice"}]})", "missing field `template` at line 1 column 47"},
      {R"({"byType":[["Invoice"]]})",
       "invalid length 1, expected struct TypeRule with 3 elements at line 1 column 32"},
      {R"({"byType":[["a","b","c","d"]]})", "trailing characters at line 1 column 35"},
      {R"({"byType":[7]})", "invalid type: integer `7`, expected struct TypeRule at line 1 column 22"},
      {R"({"byType":{}})", "invalid type: map, expected a sequence at line 1 column 20"},
      {R"({"customTypes":[{"name":"N","phrases":["a",3]}]})",
       "invalid type: integer `3`, expected a string at line 1 column 54"},
      {R"({"customTypes":[["N"]]})",
       "invalid length 1, expected struct CustomType with 2 elements at line 1 column 31"},
      {R"({"financeVersion":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 30"},
      {R"("general")", "invalid type: string \"general\", expected struct NamingRules at line 1 column 19"},
  };
  for (const Case& c : cases) {
    auto r = naming_from_text(c.naming);
    std::string got = r.ok() ? dump_compact(naming_rules_to_json(*r)) : r.error().message();
    // Cuts off the members written before byType. The successful rows don't set them, so they
    // would repeat the defaults in each expected text.
    if (r.ok()) got = got.substr(got.find("\"byType\""));
    EXPECT_EQ(got, c.result) << c.naming;
  }
}

TEST(NamingRulesJson, SettingsListsAndAssistant) {
  struct Case {
    const char* settings;
    const char* result;  // the members written back, or the fault
  };
  // Both members of a company name and of a trusted sender are required, and null does not stand
  // in for a text. The assistant's switches are optional and default to false. Company names are
  // written with "found" first even when the input starts with "name".
  const Case cases[] = {
      {R"({"companyNames":[{"name":"ACME","found":"ACME Corp"}]})",
       R"([{"found":"ACME Corp","name":"ACME"}])"},
      {R"({"companyNames":[{"found":"ACME Corp"}]})", "missing field `name` at line 1 column 38"},
      {R"({"trustedSenders":[["Hydro","Bill"]]})", R"([{"organization":"Hydro","documentType":"Bill"}])"},
      {R"({"trustedSenders":[{"organization":"Hydro"}]})",
       "missing field `documentType` at line 1 column 43"},
      {R"({"trustedSenders":[{"organization":"Hydro","documentType":null}]})",
       "invalid type: null, expected a string at line 1 column 62"},
      {R"({"assistant":{"enabled":true}})",
       R"({"enabled":true,"allowDocumentText":false,"allowActions":false})"},
      {R"({"assistant":[true,true,true,true]})", "trailing characters at line 1 column 30"},
      {R"({"assistant":"on"})",
       "invalid type: string \"on\", expected struct AssistantSettings at line 1 column 17"},
  };
  for (const Case& c : cases) {
    auto r = deserialize_settings(c.settings);
    std::string got;
    if (!r.ok()) {
      // The start of the input decides which member is written back, and whatever matches neither
      // prefix is written as the assistant. A row for another member needs its own branch here.
      got = r.error().message();
    } else if (std::string_view(c.settings).starts_with("{\"companyNames\"")) {
      got = dump_compact(company_names_to_json(r->company_names));
    } else if (std::string_view(c.settings).starts_with("{\"trustedSenders\"")) {
      got = dump_compact(trusted_senders_to_json(r->trusted_senders));
    } else {
      got = dump_compact(assistant_settings_to_json(r->assistant));
    }
    EXPECT_EQ(got, c.result) << c.settings;
  }
}

TEST(NamingRulesJson, FieldIndex) {
  EXPECT_EQ(naming_rules_field("profile"), 0u);
  EXPECT_EQ(naming_rules_field("financeVersion"), 5u);
  // Key names are matched with their case. An unknown name yields 6, one past the last valid
  // index, so callers must treat that value as "no such field" and not index with it.
  EXPECT_EQ(naming_rules_field("ByType"), 6u);
}

TEST(NamingRulesJson, ClonesAreIndependent) {
  // The second profile is used because it has custom types with phrases; the general one has none,
  // and the edit below would have nothing to change.
  NamingRules rules = builtin_profiles()[1].rules;
  NamingRules copy = clone_naming_rules(rules);
  EXPECT_EQ(copy, rules);
  // Changes a text nested two lists deep, the place where a shallow copy would still share data
  // with the original.
  copy.custom_types[0].phrases[0] = "changed";
  copy.by_type.clear();
  // Compares with a freshly fetched profile, because comparing with the copy would say nothing
  // about whether the original changed.
  EXPECT_EQ(rules, builtin_profiles()[1].rules);
  EXPECT_EQ(clone_naming_rules(NamingRules{}), NamingRules{});

  std::vector<CustomType> types = builtin_profiles()[1].rules.custom_types;
  std::vector<CustomType> types_copy = clone_custom_types(types);
  EXPECT_EQ(types_copy, types);
  // Equal contents don't prove a separate copy, so the storage addresses are compared too. Both
  // lists are alive at this point, so differing addresses mean separate memory.
  EXPECT_NE(types_copy[0].phrases.data(), types[0].phrases.data());
}

}  // namespace
}  // namespace tarnel::store
