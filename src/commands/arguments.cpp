// The strict argument reader and the argument structs of the commands.
#include "commands/arguments.h"

#include <limits>

#include <fmt/format.h>

namespace tarnel::commands {

// Turns the JSON arguments of a command into typed structs, or into a refusal that names the
// command and the key. Each struct reader pulls its fields one at a time from an ArgReader, whose
// typed getters look the key up, test the JSON type and convert without coercing. The first
// failing field ends the reading, so the order of the fields decides which refusal the caller
// sees.
AppError argument_refusal(std::string_view command, std::string_view key, std::string_view reason) {
  return AppError::invalid(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

// Borrows the form of an argument error, with "state" standing where the key would be, so a
// command called too early fails in the same shape as one with bad arguments.
AppError state_refusal(std::string_view command) {
  return argument_refusal(command, "state", "the program is still starting");
}

// Null covers both a missing key and arguments that are not an object at all. A key holding JSON
// null is found, so the required getters refuse it by type while the optional ones test for it.
const json::Value* ArgReader::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

AppError ArgReader::refuse(std::string_view key, std::string_view reason) const {
  return argument_refusal(command_, key, reason);
}

Result<const json::Value*> ArgReader::required(std::string_view key) {
  const json::Value* value = find(key);
  if (!value) return refuse(key, fmt::format("command {} missing required key {}", command_, key));
  return value;
}

namespace {

// A whole number written without fraction or exponent; the parser keeps
// those as integers, and everything else (12.0, 1e2) as floating point.
template <class Int>
Result<Int> whole_number(const json::Value& v, std::string_view expected) {
  // Must come before the signed test, because is_number_integer is also true for unsigned values.
  // Reading a large unsigned value as int64_t would turn it negative.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    // The comparison is made in 64 bits, before narrowing. For int32_t, 2147483647 passes and
    // 2147483648 is refused as an invalid value instead of wrapping.
    if (u <= static_cast<uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(u);
    return AppError::invalid(json::invalid_value(json::describe(v), expected));
  }
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    // Negative numbers arrive here: for int32_t, -2147483648 is the last one accepted.
    if (i >= std::numeric_limits<Int>::min() && i <= std::numeric_limits<Int>::max()) {
      return static_cast<Int>(i);
    }
    return AppError::invalid(json::invalid_value(json::describe(v), expected));
  }
  // A fraction, a string or null is the wrong type, not a value out of range, so 12.0 is refused
  // here even though it is whole.
  return AppError::invalid(json::invalid_type(json::describe(v), expected));
}

}  // namespace

Result<int64_t> ArgReader::i64(std::string_view key) {
  TRY_ASSIGN(const json::Value* v, required(key));
  auto n = whole_number<int64_t>(*v, "i64");
  // whole_number knows neither command nor key, so its message is wrapped again to name both.
  if (!n) return refuse(key, n.error().message());
  return *n;
}

Result<int32_t> ArgReader::i32(std::string_view key) {
  TRY_ASSIGN(const json::Value* v, required(key));
  auto n = whole_number<int32_t>(*v, "i32");
  if (!n) return refuse(key, n.error().message());
  return *n;
}

Result<double> ArgReader::f64(std::string_view key) {
  TRY_ASSIGN(const json::Value* v, required(key));
  // Integers are accepted as well, so 1 reads as 1.0; a number inside a string is refused.
  if (!v->is_number()) return refuse(key, json::invalid_type(json::describe(*v), "f64"));
  return v->get<double>();
}

Result<std::string> ArgReader::text(std::string_view key) {
  TRY_ASSIGN(const json::Value* v, required(key));
  if (!v->is_string()) return refuse(key, json::invalid_type(json::describe(*v), "a string"));
  return v->get<std::string>();
}

Result<bool> ArgReader::boolean(std::string_view key) {
  TRY_ASSIGN(const json::Value* v, required(key));
  if (!v->is_boolean()) return refuse(key, json::invalid_type(json::describe(*v), "a boolean"));
  return v->get<bool>();
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) {
  const json::Value* v = find(key);
  // Absent and null both mean "not given". An empty string is a given value and comes back as
  // such.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return refuse(key, json::invalid_type(json::describe(*v), "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<bool>> ArgReader::optional_boolean(std::string_view key) {
  const json::Value* v = find(key);
  if (!v || v->is_null()) return std::optional<bool>();
  if (!v->is_boolean()) return refuse(key, json::invalid_type(json::describe(*v), "a boolean"));
  return std::optional<bool>(v->get<bool>());
}

Result<std::vector<std::string>> ArgReader::texts(std::string_view key) {
  TRY_ASSIGN(const json::Value* v, required(key));
  if (!v->is_array()) return refuse(key, json::invalid_type(json::describe(*v), "a sequence"));
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const json::Value& element : *v) {
    // One wrong element refuses the whole list. The refusal names the list's key and describes the
    // element, but not its position.
    if (!element.is_string()) return refuse(key, json::invalid_type(json::describe(element), "a string"));
    out.push_back(element.get<std::string>());
  }
  return out;
}

Result<std::vector<int64_t>> ArgReader::optional_ids(std::string_view key) {
  const json::Value* v = find(key);
  std::vector<int64_t> out;
  // Absent, null and an empty array all give an empty list, so the caller cannot tell them apart.
  if (!v || v->is_null()) return out;
  if (!v->is_array()) return refuse(key, json::invalid_type(json::describe(*v), "a sequence"));
  out.reserve(v->size());
  for (const json::Value& element : *v) {
    auto n = whole_number<int64_t>(element, "i64");
    if (!n) return refuse(key, n.error().message());
    out.push_back(*n);
  }
  return out;
}

Result<store::Settings> ArgReader::settings(std::string_view key) {
  TRY_ASSIGN(const json::Value* v, required(key));
  // The store's own conversion decides what valid settings are; only its message is taken over,
  // under this command and key.
  auto settings = store::settings_from_value(*v);
  if (!settings) return refuse(key, settings.error().message());
  return std::move(settings).value();
}

Result<store::NamingRules> ArgReader::naming_rules(std::string_view key) {
  TRY_ASSIGN(const json::Value* v, required(key));
  auto rules = store::naming_rules_from_value(*v);
  if (!rules) return refuse(key, rules.error().message());
  return std::move(rules).value();
}

Result<json::Value> ArgReader::value(std::string_view key) {
  TRY_ASSIGN(const json::Value* v, required(key));
  // Copies the value whatever its type, so an explicit null passes and only a missing key is
  // refused.
  return *v;
}

// ---- the arguments of each command ----

Result<NoArgs> read_no_args(ArgReader&) {
  // The reader is not consulted, so arguments sent to a command that takes none do not make it
  // fail.
  return NoArgs{};
}

Result<IdArgs> read_id_args(ArgReader& in) {
  IdArgs a;
  TRY_ASSIGN(a.id, in.i64("id"));
  return a;
}

Result<PathArgs> read_path_args(ArgReader& in) {
  PathArgs a;
  TRY_ASSIGN(a.path, in.text("path"));
  return a;
}

Result<SettingsArgs> read_settings_args(ArgReader& in) {
  SettingsArgs a;
  TRY_ASSIGN(a.settings, in.settings("settings"));
  return a;
}

Result<FolderEnabledArgs> read_folder_enabled_args(ArgReader& in) {
  FolderEnabledArgs a;
  TRY_ASSIGN(a.id, in.i64("id"));
  TRY_ASSIGN(a.enabled, in.boolean("enabled"));
  return a;
}

Result<SendReportArgs> read_send_report_args(ArgReader& in) {
  SendReportArgs a;
  // The report is passed on as raw JSON with no look at its shape. Note and email must both be
  // present as strings, though either may be empty.
  TRY_ASSIGN(a.report, in.value("report"));
  TRY_ASSIGN(a.note, in.text("note"));
  TRY_ASSIGN(a.email, in.text("email"));
  return a;
}

Result<ExportYearArgs> read_export_year_args(ArgReader& in) {
  ExportYearArgs a;
  // Only the 32-bit range is enforced; whether the year makes sense is not tested here.
  TRY_ASSIGN(a.year, in.i32("year"));
  TRY_ASSIGN(a.parent, in.text("parent"));
  return a;
}

Result<PreviewNamingArgs> read_preview_naming_args(ArgReader& in) {
  PreviewNamingArgs a;
  TRY_ASSIGN(a.rules, in.naming_rules("rules"));
  return a;
}

Result<ListJobsArgs> read_list_jobs_args(ArgReader& in) {
  ListJobsArgs a;
  TRY_ASSIGN(a.review_only, in.boolean("reviewOnly"));
  return a;
}

Result<ApproveArgs> read_approve_args(ArgReader& in) {
  ApproveArgs a;
  TRY_ASSIGN(a.id, in.i64("id"));
  TRY_ASSIGN(a.name, in.optional_text("name"));
  // Read into an optional first so that a missing or null keepFormat becomes false, while a value
  // of another type is still refused.
  TRY_ASSIGN(std::optional<bool> keep, in.optional_boolean("keepFormat"));
  a.keep_format = keep.value_or(false);
  return a;
}

Result<PathsArgs> read_paths_args(ArgReader& in) {
  PathsArgs a;
  TRY_ASSIGN(a.paths, in.texts("paths"));
  return a;
}

Result<ConvertFilesArgs> read_convert_files_args(ArgReader& in) {
  ConvertFilesArgs a;
  TRY_ASSIGN(a.paths, in.texts("paths"));
  // Any string passes as a format here; it is not compared with a list of known ones.
  TRY_ASSIGN(a.format, in.text("format"));
  return a;
}

Result<ConvertJobArgs> read_convert_job_args(ArgReader& in) {
  ConvertJobArgs a;
  TRY_ASSIGN(a.id, in.i64("id"));
  TRY_ASSIGN(a.format, in.text("format"));
  return a;
}

Result<ApproveTrustArgs> read_approve_trust_args(ArgReader& in) {
  ApproveTrustArgs a;
  TRY_ASSIGN(a.id, in.i64("id"));
  TRY_ASSIGN(a.name, in.optional_text("name"));
  return a;
}

Result<CompanyNameArgs> read_company_name_args(ArgReader& in) {
  CompanyNameArgs a;
  TRY_ASSIGN(a.found, in.text("found"));
  TRY_ASSIGN(a.name, in.text("name"));
  return a;
}

Result<ApproveAllArgs> read_approve_all_args(ArgReader& in) {
  ApproveAllArgs a;
  // No range is enforced on the threshold at this point, so a value such as -1 or 200 is passed on
  // unchanged.
  TRY_ASSIGN(a.min_confidence, in.f64("minConfidence"));
  // Leaving the key out is the same as holding back no ids.
  TRY_ASSIGN(a.keep_waiting, in.optional_ids("keepWaiting"));
  return a;
}

}  // namespace tarnel::commands
