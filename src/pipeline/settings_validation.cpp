#include "pipeline/settings_validation.h"

#include "common/unicode.h"
#include "naming/validation.h"

namespace tarnel::pipeline {

namespace {

// False for NaN too, which compares false with everything.
bool is_unit_interval(float value) {
  return value >= 0.0f && value <= 1.0f;
}

}  // namespace

Result<void> validate_settings(const store::Settings& settings) {
  if (!is_unit_interval(settings.auto_threshold) || !is_unit_interval(settings.review_threshold))
    return AppError::invalid("thresholds must be between 0 and 1");
  if (settings.review_threshold > settings.auto_threshold)
    return AppError::invalid("the review threshold cannot be higher than the automatic threshold");
  for (const auto& entry : settings.company_names) {
    if (unicode::trim(entry.found).empty() || unicode::trim(entry.name).empty())
      return AppError::invalid("a company name entry is missing a name");
    // The limits count the texts as stored, blanks included.
    if (unicode::char_count(entry.found) > kMaxCompanyFoundChars ||
        unicode::char_count(entry.name) > kMaxCompanyNameChars)
      return AppError::invalid("a company name is too long");
  }
  // The setting picks one of the page's languages; any other text would only
  // be kept, and shown wherever the setting is.
  if (!store::is_known_language(settings.language))
    return AppError::invalid("the language is not one of the available languages");
  return naming::validate_naming_rules(settings.naming);
}

}  // namespace tarnel::pipeline
