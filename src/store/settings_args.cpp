// The readers of settings members from parsed values: the record readers of
// naming_rules.h and settings.h over json::ValueIn.
#include "store/settings_args.h"

namespace tarnel::store {
namespace {

template <class E>
Result<E> enum_from_value(const json::Value& value, std::span<const std::string_view> names) {
  TRY_ASSIGN(size_t index, json::ValueIn(value).read_variant(names));
  return static_cast<E>(index);
}

}  // namespace

Result<AutomationLevel> automation_level_from_value(const json::Value& value) {
  return enum_from_value<AutomationLevel>(value, automation_level_names());
}

Result<Theme> theme_from_value(const json::Value& value) {
  return enum_from_value<Theme>(value, theme_names());
}

Result<ConvertOriginals> convert_originals_from_value(const json::Value& value) {
  return enum_from_value<ConvertOriginals>(value, convert_originals_names());
}

Result<AssistantSettings> assistant_settings_from_value(const json::Value& value) {
  return read_assistant_settings(json::ValueIn(value));
}

Result<std::vector<TrustedSender>> trusted_senders_from_value(const json::Value& value) {
  return read_trusted_senders(json::ValueIn(value));
}

Result<std::vector<CompanyName>> company_names_from_value(const json::Value& value) {
  return read_company_names(json::ValueIn(value));
}

bool company_names_equal(const std::vector<CompanyName>& a, const std::vector<CompanyName>& b) {
  // Callers compare lengths first; a mismatch here still answers "unequal"
  // rather than reading past the shorter list.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].found != b[i].found || a[i].name != b[i].name) return false;
  }
  return true;
}

AppError startup_setting_error(std::string failure) {
  return AppError::invalid("Couldn't change the startup setting: " + std::move(failure));
}

}  // namespace tarnel::store
