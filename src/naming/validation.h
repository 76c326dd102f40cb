// The check of a naming configuration before it is saved, from the settings
// page or from an imported file: every template must render, every folder rule
// evaluate, every rule name a document type, and no custom document type may
// be so vague that it matches almost any text. Reports the first problem as
// one sentence for the user.
#pragma once

#include <string_view>

#include "common/result.h"
#include "store/naming_rules.h"

namespace tarnel::naming {

inline constexpr size_t kMaxTypeRules = 50;
inline constexpr size_t kMaxCustomTypes = 50;
inline constexpr size_t kMaxCustomTypeNameChars = 40;
inline constexpr size_t kMaxIdentifyingPhrases = 20;
inline constexpr size_t kMinPhraseChars = 4;

// Checks the syntax and the variables of one name template. Fails (AppError
// Invalid) with "unclosed '{' in template", "unmatched '}' in template",
// "template must contain at least one variable" or "unknown variable {NAME}".
Result<void> validate_name_template(std::string_view tmpl);

// Checks a whole configuration in a fixed order and fails (AppError Invalid)
// with the first problem as a complete sentence ("Default pattern: ...",
// "Too many rules.", ...). Nothing is corrected.
Result<void> validate_naming_rules(const store::NamingRules& rules);

}  // namespace tarnel::naming
