/*
 * Checks naming rules and stops at the first problem. Templates are scanned brace by brace against
 * the variable table, and folder rules go to their own validator. For a whole configuration both
 * first pass a check for direction controls, and their errors come back with a prefix that says
 * which rule failed. Nothing is stored or changed.
 */
#include "naming/validation.h"

#include <fmt/format.h>

#include "common/unicode.h"
#include "naming/destinations.h"
#include "naming/template.h"

namespace tarnel::naming {

Result<void> validate_name_template(std::string_view tmpl) {
  std::string_view rest = tmpl;
  int found = 0;
  while (true) {
    const size_t open = rest.find('{');
    if (open == std::string_view::npos) {
      // Only the text after the last variable is searched for a stray "}".
      if (rest.find('}') != std::string_view::npos) return AppError::invalid("unmatched '}' in template");
      if (found == 0) return AppError::invalid("template must contain at least one variable");
      return {};
    }
    const size_t close = rest.find('}', open + 1);
    if (close == std::string_view::npos) return AppError::invalid("unclosed '{' in template");
    // In "x_{ab}_y" `open` is 2 and `close` is 5, so the name is "ab" and the scan goes on with
    // "_y". For "{}" the name is empty and is looked up like any other.
    const std::string_view name = rest.substr(open + 1, close - open - 1);
    // In the format string "{{" and "}}" print literal braces around the name.
    if (!find_template_variable(name)) return AppError::invalid(fmt::format("unknown variable {{{}}}", name));
    ++found;
    rest = rest.substr(close + 1);
  }
}

namespace {

// The checker's message put after a prefix: "Default pattern: ...".
AppError prefixed(std::string_view prefix, const AppError& error) {
  return AppError::invalid(fmt::format("{}{}", prefix, error.message()));
}

// Any difference between the text and its confined form counts as a control.
bool has_direction_control(std::string_view text) {
  return unicode::confine_direction_controls(text) != text;
}

// A direction control in a rule would turn around every name and folder it
// makes as they are shown (file names drop them, folder names and the
// settings page would not), so a configuration that holds one is refused,
// whether typed, pasted or imported.
constexpr std::string_view kNoControls = "invisible text-direction characters are not allowed";

// The control check comes first because the template check quotes an unknown variable name in its
// message.
Result<void> check_template(std::string_view tmpl) {
  if (has_direction_control(tmpl)) return AppError::invalid(std::string(kNoControls));
  return validate_name_template(tmpl);
}

Result<void> check_folder_rule(std::string_view rule) {
  if (has_direction_control(rule)) return AppError::invalid(std::string(kNoControls));
  return validate_folder_rule(rule);
}

constexpr std::string_view kNoControlsInTypes =
    "Document type names can't contain invisible text-direction characters.";

}  // namespace

Result<void> validate_naming_rules(const store::NamingRules& rules) {
  if (auto r = check_template(rules.default_template); !r) return prefixed("Default pattern: ", r.error());
  if (auto r = check_folder_rule(rules.default_folder); !r) return prefixed("Default folder: ", r.error());
  // Both limits are inclusive: 50 entries pass, 51 are refused before any of them is looked at.
  if (rules.by_type.size() > kMaxTypeRules || rules.custom_types.size() > kMaxCustomTypes)
    return AppError::invalid("Too many rules.");
  for (const auto& rule : rules.by_type) {
    if (unicode::trim(rule.document_type).empty())
      return AppError::invalid("Every rule needs a document type.");
    // Has to come before the checks below, which quote the document type in their messages.
    if (has_direction_control(rule.document_type)) return AppError::invalid(std::string(kNoControlsInTypes));
    if (auto r = check_template(rule.template_); !r)
      return prefixed(fmt::format("Pattern for \u201c{}\u201d: ", rule.document_type), r.error());
    if (auto r = check_folder_rule(rule.folder); !r)
      return prefixed(fmt::format("Folder for \u201c{}\u201d: ", rule.document_type), r.error());
  }
  for (const auto& type : rules.custom_types) {
    // Trimming only decides whether the name is blank; the length counts surrounding white space
    // too. The sentence spells out the 40, so it must change together with
    // kMaxCustomTypeNameChars.
    if (unicode::trim(type.name).empty() || unicode::char_count(type.name) > kMaxCustomTypeNameChars)
      return AppError::invalid("Custom document type names must be 1\u201340 characters.");
    if (has_direction_control(type.name)) return AppError::invalid(std::string(kNoControlsInTypes));
    // Holds views into `type.phrases`, without the blank entries, so these count neither towards
    // the minimum of one nor towards the maximum.
    std::vector<std::string_view> phrases;
    for (const auto& phrase : type.phrases) {
      std::string_view trimmed = unicode::trim(phrase);
      if (!trimmed.empty()) phrases.push_back(trimmed);
    }
    if (phrases.empty() || phrases.size() > kMaxIdentifyingPhrases)
      return AppError::invalid(fmt::format("\u201c{}\u201d needs 1\u2013{} identifying phrases.", type.name,
                                           kMaxIdentifyingPhrases));
    // The length is that of the trimmed phrase in characters: " abc " counts 3 and is refused,
    // "abcd" passes.
    for (std::string_view phrase : phrases)
      if (unicode::char_count(phrase) < kMinPhraseChars)
        return AppError::invalid(
            fmt::format("Phrases for \u201c{}\u201d must be at least {} characters, to avoid false matches.",
                        type.name, kMinPhraseChars));
  }
  return {};
}

}  // namespace tarnel::naming
