/*
 * Turns the parsed rules of an imported naming file into checked rules, replacing any read failure
 * with one fixed sentence and passing validation refusals on.
 */
#include "naming/naming_config.h"

#include "naming/validation.h"

namespace tarnel::naming {

AppError naming_config_damaged() {
  return AppError::invalid("The naming configuration is damaged.");
}

Result<store::NamingRules> read_imported_naming_rules(const json::Value& rules_member) {
  auto rules = store::naming_rules_from_value(rules_member);
  if (!rules) return naming_config_damaged();
  TRY(validate_naming_rules(*rules));
  return std::move(rules).value();
}

}  // namespace tarnel::naming
