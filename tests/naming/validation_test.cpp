// The template checker and the check of a whole naming configuration, with
// the order in which problems are reported.
#include "naming/validation.h"

#include "naming/template.h"
#include "store/profiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarnel::naming {
namespace {

using store::CustomType;
using store::NamingRules;
using store::TypeRule;

// Turns success into "ok", so that valid and invalid input can share one column of expected text.
std::string message(const Result<void>& r) {
  return r ? "ok" : r.error().message();
}

// The starting point of each case below. It must pass the check as it stands, so that a case fails
// only through its own change, and it needs one rule and one custom type because the changes edit
// element 0 of both lists.
NamingRules valid_rules() {
  NamingRules r;
  r.profile = "general";
  r.default_template = "{vendor}_{date}";
  r.default_folder = "";
  r.by_type = {{"Invoice", "{vendor}_{document_number}", "{year}/Invoices"}};
  r.custom_types = {{"Lease", {"rental agreement", "tenant"}}};
  return r;
}

// A name runs from a "{" to the next "}" and is compared exactly, with no trimming or change of
// case. In "{{date}}" the name is therefore "{date", which is reported before the spare "}" at the
// end. In "{date}}" the first name is good, so the "}" left over is the problem.
TEST(ValidateNameTemplate, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"{date}", "ok"},
      {"{vendor}_{description}_{document_type}_{date}", "ok"},
      {"total}{date}", "ok"},  // a "}" before the next "{" is not looked at
      {"Invoice", "template must contain at least one variable"},
      {"", "template must contain at least one variable"},
      {"{Date}", "unknown variable {Date}"},
      {"{ date }", "unknown variable { date }"},
      {"{}", "unknown variable {}"},
      {"{date", "unclosed '{' in template"},
      {"date}", "unmatched '}' in template"},
      {"{date}}", "unmatched '}' in template"},
      {"{{date}}", "unknown variable {{date}"},
  };
  for (const auto& [tmpl, want] : cases) EXPECT_EQ(message(validate_name_template(tmpl)), want) << tmpl;
}

TEST(ValidateNamingRules, FirstProblemInFixedOrder) {
  struct Case {
    const char* what;
    // Edits the rules in place; the loop hands it a set of its own.
    std::function<void(NamingRules&)> change;
    const char* want;
  };
  const Case cases[] = {
      {"valid", [](NamingRules&) {}, "ok"},
      {"default template checked first, even with 60 rules",
       [](NamingRules& r) {
         // Two problems at once: 60 rules are over the limit of 50, yet the message is about the
         // template, which shows that it is checked before the count.
         r.default_template = "{vendr}";
         r.by_type.assign(60, TypeRule{"X", "", ""});
       },
       "Default pattern: unknown variable {vendr}"},
      {"default folder", [](NamingRules& r) { r.default_folder = "a/../b"; },
       "Default folder: \u201c.\u201d and \u201c..\u201d are not allowed in folder rules"},
      {"51 rules", [](NamingRules& r) { r.by_type.assign(51, r.by_type[0]); }, "Too many rules."},
      {"51 custom types", [](NamingRules& r) { r.custom_types.assign(51, r.custom_types[0]); },
       "Too many rules."},
      {"50 of each",
       [](NamingRules& r) {
         // The limit of 50 holds for each list by itself, so 100 entries in all pass. The entries
         // are copies of one another, so repeated types and names are accepted as well.
         r.by_type.assign(50, r.by_type[0]);
         r.custom_types.assign(50, r.custom_types[0]);
       },
       "ok"},
      {"blank document type",
       [](NamingRules& r) {
         // The template is valid and the rule before it is too, so only the blank type can cause
         // the message. White space alone counts as blank.
         r.by_type.push_back({"  ", "{date}", ""});
       },
       "Every rule needs a document type."},
      {"empty rule template", [](NamingRules& r) { r.by_type[0].template_ = ""; },
       "Pattern for \u201cInvoice\u201d: template must contain at least one variable"},
      {"document type as stored",
       [](NamingRules& r) {
         // Spaces around a type are no problem in themselves. The fault is the unclosed brace, and
         // the message quotes the type with its spaces.
         r.by_type.push_back({" Bill ", "{date", ""});
       },
       "Pattern for \u201c Bill \u201d: unclosed '{' in template"},
      {"rule folder", [](NamingRules& r) { r.by_type[0].folder = "{total}"; },
       "Folder for \u201cInvoice\u201d: unknown detail {total}"},
      {"name of 40 characters", [](NamingRules& r) { r.custom_types[0].name = std::string(40, 'n'); }, "ok"},
      {"name of 41 characters", [](NamingRules& r) { r.custom_types[0].name = std::string(41, 'n'); },
       "Custom document type names must be 1\u201340 characters."},
      {"name of 40 accented letters",
       [](NamingRules& r) {
         // Each "é" takes two bytes, so this name has 80 bytes but 40 characters: the limit counts
         // characters.
         r.custom_types[0].name.clear();
         for (int i = 0; i < 40; ++i) r.custom_types[0].name += "é";
       },
       "ok"},
      {"blank name", [](NamingRules& r) { r.custom_types[0].name = " "; },
       "Custom document type names must be 1\u201340 characters."},
      {"blank phrases do not count",
       [](NamingRules& r) {
         // Blank phrases are skipped by the length check as well, or the empty one would fail the
         // minimum of 4 characters. "rent" has exactly 4.
         r.custom_types[0].phrases = {"", "  ", "rent"};
       },
       "ok"},
      {"only blank phrases",
       [](NamingRules& r) {
         // With the blank ones left out, 0 phrases remain, which is below the minimum of 1.
         r.custom_types[0].phrases = {"", "  "};
       },
       "\u201cLease\u201d needs 1\u201320 identifying phrases."},
      {"21 phrases", [](NamingRules& r) { r.custom_types[0].phrases.assign(21, "phrase"); },
       "\u201cLease\u201d needs 1\u201320 identifying phrases."},
      {"short phrase after trimming",
       [](NamingRules& r) {
         // " abc " is 5 characters as typed but 3 once trimmed. One phrase that is too short fails
         // the whole type, although "rent" is long enough.
         r.custom_types[0].phrases = {"rent", " abc "};
       },
       "Phrases for \u201cLease\u201d must be at least 4 characters, to avoid false matches."},
      {"four characters with spaces", [](NamingRules& r) { r.custom_types[0].phrases = {" abcd "}; }, "ok"},
      // A direction control would turn around what a rule shows and makes.
      {"control in the default template",
       [](NamingRules& r) { r.default_template = "{date}_\u202E{vendor}"; },
       "Default pattern: invisible text-direction characters are not allowed"},
      {"control in the default folder", [](NamingRules& r) { r.default_folder = "\u2067{vendor}"; },
       "Default folder: invisible text-direction characters are not allowed"},
      {"control in a rule's template", [](NamingRules& r) { r.by_type[0].template_ = "{date}\u200F"; },
       "Pattern for \u201cInvoice\u201d: invisible text-direction characters are not allowed"},
      {"control in a rule's folder", [](NamingRules& r) { r.by_type[0].folder = "Bills/\u061C{vendor}"; },
       "Folder for \u201cInvoice\u201d: invisible text-direction characters are not allowed"},
      {"control in a rule's document type",
       [](NamingRules& r) { r.by_type[0].document_type = "Invoice\u202B"; },
       "Document type names can't contain invisible text-direction characters."},
      {"control in a custom type's name", [](NamingRules& r) { r.custom_types[0].name = "\u2066Lease"; },
       "Document type names can't contain invisible text-direction characters."},
  };
  for (const auto& c : cases) {
    // Built anew for each case, since the change would otherwise carry over into the cases after
    // it.
    NamingRules rules = valid_rules();
    c.change(rules);
    EXPECT_EQ(message(validate_naming_rules(rules)), c.want) << c.what;
  }
}

// Profiles that come with the program must pass the same check as edited rules, and their default
// templates must give a name for an ordinary invoice.
TEST(ValidateNamingRules, BuiltInProfilesPassAndRender) {
  store::DocFields fields;
  fields.document_type = "Invoice";
  fields.vendor = "Telus";
  fields.date = store::DocDate{2026, 10, 18};
  for (const auto& profile : store::builtin_profiles()) {
    EXPECT_EQ(message(validate_naming_rules(profile.rules)), "ok") << profile.id;
    // Rendering gives nothing when none of a template's variables has a value, so each default
    // template has to use at least one detail that these fields supply: the type, the vendor or
    // part of the date.
    EXPECT_TRUE(render_name_template(profile.rules.default_template, fields)) << profile.id;
  }
}

}  // namespace
}  // namespace tarnel::naming
