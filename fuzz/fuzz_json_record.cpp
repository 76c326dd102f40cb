// The record JSON reader (settings, naming rules, crash reports) on any text: it answers
// with a record or a fault that has its sentence and position, never throws,
// and a record it reads writes back to a text that reads as the same record.
#include <nlohmann/json.hpp>

#include "app/report/report.h"
#include "common/json_reader.h"
#include "common/utf8.h"
#include "fuzz_support.h"
#include "store/naming_rules.h"
#include "store/settings.h"

using namespace tarnel;

namespace {

void check_fault(const AppError& error, bool positioned) {
  FUZZ_CHECK(!error.message().empty(), "");
  if (positioned) FUZZ_CHECK(error.message().find(" at line ") != std::string::npos, error.message());
}

Result<store::NamingRules> rules_from_text(std::string_view text) {
  return json::read_text(text, [](json::TextIn in) { return store::read_naming_rules(in); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::as_text(data, size);

  auto settings = store::deserialize_settings(text);
  if (settings.ok()) {
    std::string out;
    if (store::serialize_settings(*settings, out).ok()) {
      FUZZ_CHECK(is_valid_utf8(out), out);
      auto back = store::deserialize_settings(out);
      FUZZ_CHECK(back.ok(), back.ok() ? out : back.error().message() + " in " + out);
      FUZZ_CHECK(*back == *settings, out);
    }
  } else {
    check_fault(settings.error(), true);
  }

  auto rules = rules_from_text(text);
  if (rules.ok()) {
    std::string out = store::dump_compact(store::naming_rules_to_json(*rules));
    FUZZ_CHECK(is_valid_utf8(out), out);
    auto back = rules_from_text(out);
    FUZZ_CHECK(back.ok(), back.ok() ? out : back.error().message() + " in " + out);
    FUZZ_CHECK(*back == *rules, out);
  } else {
    check_fault(rules.error(), true);
  }

  auto report = app::read_report_text(text);
  if (report.ok()) {
    std::string out = app::serialize_report(*report);
    FUZZ_CHECK(is_valid_utf8(out), out);
    auto back = app::read_report_text(out);
    FUZZ_CHECK(back.ok(), back.ok() ? out : back.error().message() + " in " + out);
    FUZZ_CHECK(*back == *report, out);
  } else {
    check_fault(report.error(), true);
  }

  // The same records from an already parsed value (the page's arguments).
  json::Value value = json::Value::parse(text, nullptr, false);
  if (!value.is_discarded()) {
    auto s = store::settings_from_value(value);
    if (!s.ok()) check_fault(s.error(), false);
    auto r = store::naming_rules_from_value(value);
    if (!r.ok()) check_fault(r.error(), false);
    auto c = app::read_report_value(value);
    if (!c.ok()) check_fault(c.error(), false);
  }
  return 0;
}
