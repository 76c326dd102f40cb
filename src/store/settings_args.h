// Settings members read from the page's "settings" argument, an already
// parsed JSON value, with the forms of the stored text. Refusals name what
// a parsed value can be: an enumeration given as a map of the wrong size is
// "invalid value: map, expected map with a single key", one that is neither
// a string nor a map "... expected string or map". The errors are
// AppError::Json values whose message() is the fault text; the command layer
// reports them as an invalid argument.
#pragma once

#include <string>
#include <vector>

#include "common/json_reader.h"
#include "common/result.h"
#include "store/naming_rules.h"
#include "store/settings.h"

namespace tarnel::store {

Result<AutomationLevel> automation_level_from_value(const json::Value& value);
Result<Theme> theme_from_value(const json::Value& value);
Result<ConvertOriginals> convert_originals_from_value(const json::Value& value);
Result<AssistantSettings> assistant_settings_from_value(const json::Value& value);
Result<std::vector<TrustedSender>> trusted_senders_from_value(const json::Value& value);
Result<std::vector<CompanyName>> company_names_from_value(const json::Value& value);

// For two lists of the same length: true when every entry's found and name
// texts are byte-equal to the other's at the same position.
bool company_names_equal(const std::vector<CompanyName>& a, const std::vector<CompanyName>& b);

// "Couldn't change the startup setting: {failure}", as AppError::Invalid.
AppError startup_setting_error(std::string failure);

}  // namespace tarnel::store
