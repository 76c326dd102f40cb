// Importing a naming configuration: damaged input gives one sentence, a
// readable but unusable one gives the check's sentence.
#include "naming/naming_config.h"

#include <gtest/gtest.h>

namespace tarnel::naming {
namespace {

// Folds both results into one string, the profile behind "ok:" or else the error's message, so
// that one table can hold accepted and refused input.
std::string outcome(const char* rules_json) {
  auto r = read_imported_naming_rules(json::Value::parse(rules_json));
  return r ? "ok:" + r->profile : r.error().message();
}

// Members missing at the top level are fine, as the "dealership" case shows, but a byType entry
// with just a type and a folder counts as damaged. An unknown key is ignored, and of two "profile"
// keys the later one wins.
TEST(ImportedNamingRules, DamagedOrInvalidOrRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "The naming configuration is damaged."},
      {R"("general")", "The naming configuration is damaged."},
      {R"({"byType":[{"documentType":"Invoice","folder":""}]})", "The naming configuration is damaged."},
      {R"({"customTypes":[{"name":"Lease","phrases":[4]}]})", "The naming configuration is damaged."},
      {R"({"profile":null})", "The naming configuration is damaged."},
      {R"({"defaultTemplate":"{vendr}"})", "Default pattern: unknown variable {vendr}"},
      {R"({"profile":"dealership","unknown":[1,2]})", "ok:dealership"},
      {R"({"profile":"general","profile":"real-estate-client"})", "ok:real-estate-client"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(outcome(text), want) << text;
}

}  // namespace
}  // namespace tarnel::naming
