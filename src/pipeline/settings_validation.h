// The check of a settings record before it is saved: the two confidence
// thresholds, the user's company-name entries, the language (one of
// store::language_codes, or empty) and the naming configuration,
// which the pipeline's decisions and the naming depend on. The settings and
// company-name commands save nothing when it refuses.
#pragma once

#include "common/result.h"
#include "store/settings.h"

namespace tarnel::pipeline {

inline constexpr size_t kMaxCompanyFoundChars = 120;
inline constexpr size_t kMaxCompanyNameChars = 80;

// Ok, or AppError Invalid with the first problem as a lower-case phrase
// without a final period ("thresholds must be between 0 and 1"), or the naming
// check's sentence. Never changes the record.
Result<void> validate_settings(const store::Settings& settings);

}  // namespace tarnel::pipeline
