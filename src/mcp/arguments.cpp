// Argument readers for the tool handlers, and the one check of a call's
// arguments against its tool's declared schema.
#include "mcp/arguments.h"

#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace tarnel::mcp {
namespace {

// The header quotes this refusal word for word, so the two must change together. mcp_required_id
// returns it both for a missing id and for one it cannot read.
constexpr std::string_view kIdRequired =
    "An integer \"id\" is required (from search_files or list_review_queue).";

// The arguments whose text is a date bound of the search.
constexpr std::array<std::string_view, 2> kDateArguments = {"date_from", "date_to"};

// The result points into args, so it is usable only while args lives unchanged. Null, an array or
// a bare value counts as holding no member, which spares the readers below a check of their own.
const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// An integer as JSON Schema counts one: a number without a fractional part,
// however it is written (5, 5.0, 5e0). A job id is read more strictly, by
// mcp_required_id, before this check.
bool is_schema_integer(const Json& value) {
  // True for signed and unsigned storage alike.
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  const double d = value.get<double>();
  // An infinity equals its own truncation, so isfinite has to rule it out; 5.5 fails because trunc
  // gives 5.
  return std::isfinite(d) && d == std::trunc(d);
}

// Strings are joined without quotes, other values as compact JSON, giving for example "renamed,
// review, skipped".
std::string enum_list(const Json& values) {
  std::string out;
  for (const auto& value : values) {
    if (!out.empty()) out += ", ";
    out += value.is_string() ? value.get<std::string>() : write_compact(value);
  }
  return out;
}

// Compares a schema integer with a schema bound; an unsigned value past the
// signed range is above every bound we declare.
int compare_to(const Json& value, const Json& bound) {
  // The result is -1, 0 or 1. The caller has already passed the value through is_schema_integer,
  // so one of the three numeric forms below applies.
  const int64_t b = bound.get<int64_t>();
  if (value.is_number_float()) {
    const double v = value.get<double>(), bd = static_cast<double>(b);
    return v < bd ? -1 : v > bd ? 1 : 0;
  }
  if (value.is_number_unsigned()) {
    const uint64_t v = value.get<uint64_t>();
    // Without this test the cast would wrap: 18446744073709551615 would become -1 and slip under a
    // maximum of 100.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return 1;
    const auto s = static_cast<int64_t>(v);
    return s < b ? -1 : s > b ? 1 : 0;
  }
  const int64_t v = value.get<int64_t>();
  return v < b ? -1 : v > b ? 1 : 0;
}

// The checks run as type, bounds, enum, then date, and the first failure is returned. A member
// sent as null fails the type check; only arguments that are null as a whole count as not sent.
Result<void> check_member(std::string_view key, const Json& value, const Json& schema) {
  const std::string type = schema.value("type", "");
  if (type == "string" && !value.is_string())
    return AppError::invalid(fmt::format("The argument \"{}\" must be a string.", key));
  if (type == "integer") {
    const auto minimum = schema.find("minimum"), maximum = schema.find("maximum");
    const bool bounded = minimum != schema.end() && maximum != schema.end();
    // Built once because all three refusals below share it: with bounds 1 and 100, the values "5",
    // 0 and 101 each get "must be an integer from 1 to 100".
    const std::string what = bounded ? fmt::format("The argument \"{}\" must be an integer from {} to {}.",
                                                   key, minimum->get<int64_t>(), maximum->get<int64_t>())
                                     : fmt::format("The argument \"{}\" must be an integer.", key);
    // This has to come before the bounds, as compare_to reads the value as a number.
    if (!is_schema_integer(value)) return AppError::invalid(what);
    if (minimum != schema.end() && compare_to(value, *minimum) < 0) return AppError::invalid(what);
    if (maximum != schema.end() && compare_to(value, *maximum) > 0) return AppError::invalid(what);
  }
  if (auto allowed = schema.find("enum"); allowed != schema.end()) {
    bool listed = false;
    // Equality is exact, so "Renamed" does not match "renamed".
    for (const auto& one : *allowed) listed = listed || one == value;
    if (!listed)
      return AppError::invalid(
          fmt::format("The argument \"{}\" must be one of: {}.", key, enum_list(*allowed)));
  }
  for (std::string_view date : kDateArguments) {
    if (key != date) continue;
    // get_ref throws on anything but a string. The catalogue declares both date arguments as
    // strings, so the type check above has already refused other values.
    const auto& text = value.get_ref<const std::string&>();
    if (!text.empty() && !is_date_bound(text))
      return AppError::invalid(fmt::format(
          "The argument \"{}\" must be a date written YYYY, YYYY-MM or YYYY-MM-DD (a real date).", key));
  }
  return {};
}

// An empty text is not a number, hence the final test.
bool all_digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

// Callers pass at most four characters that all_digits accepted, so the result stays within 9999
// and cannot overflow.
int number_of(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

// An empty string is returned as present; telling blank from absent is left to the caller.
std::optional<std::string> text_argument(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only floats without a fraction are converted here. Everything else goes on to integer_argument,
// which also turns 1.5 into nullopt.
std::optional<int64_t> whole_number_argument(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  if (value && value->is_number_float() && is_schema_integer(*value)) {
    // Within the signed range: 2^63 itself is not.
    const double d = value->get<double>();
    // Both limits are powers of two that a double holds exactly, and casting a double outside them
    // would be undefined.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
    return std::nullopt;
  }
  return integer_argument(args, key);
}

// The JSON library keeps signed and unsigned integers apart, so each is read in its own type:
// 9223372036854775808 gives nullopt instead of wrapping negative.
std::optional<int64_t> integer_argument(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  if (!value) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<int64_t>();
  if (value->is_number_unsigned()) {
    auto u = value->get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
  }
  return std::nullopt;
}

std::optional<uint64_t> count_argument(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  if (value && value->is_number_float() && is_schema_integer(*value)) {
    const double d = value->get<double>();
    // The upper limit is 2^64, excluded because it is one past the largest uint64_t.
    if (d >= 0 && d < 18446744073709551616.0) return static_cast<uint64_t>(d);
    return std::nullopt;
  }
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  auto n = value->get<int64_t>();
  // Cast unchecked, -1 would become the largest count there is.
  if (n < 0) return std::nullopt;
  return static_cast<uint64_t>(n);
}

Result<int64_t> mcp_required_id(const Json& args) {
  if (auto id = integer_argument(args, "id")) return *id;
  return AppError::invalid(std::string(kIdRequired));
}

// The length alone selects the form, so "2024-5" (six characters) is refused at once. Each part is
// tested for digits before number_of reads it.
bool is_date_bound(std::string_view text) {
  if (text.size() != 4 && text.size() != 7 && text.size() != 10) return false;
  if (!all_digits(text.substr(0, 4))) return false;
  if (text.size() == 4) return true;
  if (text[4] != '-' || !all_digits(text.substr(5, 2))) return false;
  const int year = number_of(text.substr(0, 4)), month = number_of(text.substr(5, 2));
  // This also keeps the index into kDays below within the table.
  if (month < 1 || month > 12) return false;
  if (text.size() == 7) return true;
  if (text[7] != '-' || !all_digits(text.substr(8, 2))) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int day = number_of(text.substr(8, 2));
  // "2024-02-29" passes with 28 + 1 days; "2023-02-29" and "1900-02-29" do not, as 1900 divides by
  // 100 but not by 400.
  return day >= 1 && day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The id is checked first, so null or non-object arguments to a tool that needs one get the id
// message. "id" is the one required name enforced here; another name added to a schema's
// "required" needs its own check.
Result<void> check_tool_arguments(const Json& tool, const Json& args) {
  const Json& schema = tool.at("inputSchema");
  if (auto required = schema.find("required"); required != schema.end())
    for (const auto& name : *required)
      if (name == "id") TRY(mcp_required_id(args));
  // Arguments sent as null are arguments not sent, as for a tool without any.
  if (args.is_null()) return {};
  if (!args.is_object()) return AppError::invalid("The arguments must be a JSON object.");
  const Json& properties = schema.at("properties");
  for (const auto& [key, value] : args.items()) {
    auto declared = properties.find(key);
    // Skipped without an error, so a misspelt optional argument goes unreported.
    if (declared == properties.end()) continue;
    TRY(check_member(key, value, *declared));
  }
  return {};
}

}  // namespace tarnel::mcp
