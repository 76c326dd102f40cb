// The fixed fault texts of the JSON record readers, and the descriptions of
// the values they name.
#include "common/json_faults.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace tarnel::json {
namespace {

// A double in its shortest round-trip text, with ".0" after a whole number,
// so that 30.0 given as a fraction is shown as one.
std::string format_float(double value) {
  // NaN and the infinities are handled first, since their text has no "." and could otherwise gain
  // a ".0" below.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // The shortest form of a double fits well within 64 bytes, so the error code is not read.
  // to_chars writes no closing NUL; result.ptr marks the end of the text.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // 30.0 comes out as "30" and becomes "30.0"; "2.5" and "1e+30" already show that they are
  // floating point and stay.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_string(std::string_view text) {
  // dump() adds the quotes and JSON escapes, and leaves valid non-ASCII characters as they are.
  // The replace handler puts U+FFFD for invalid UTF-8, where the default handler would throw while
  // a fault is being reported.
  return "string " + Value(std::string(text)).dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string describe_unsigned(uint64_t v) {
  return fmt::format("integer `{}`", v);
}
std::string describe_signed(int64_t v) {
  return fmt::format("integer `{}`", v);
}
std::string describe_float(double v) {
  return "floating point `" + format_float(v) + "`";
}

// `found` goes in as it stands, so it must already be a description with its own backticks or
// quotes, as describe() gives.
std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}
std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string expected;
  if (names.empty()) {
    expected = "there are no variants";
  } else if (names.size() == 1) {
    // A single name needs no joining word: "expected `a`".
    expected = fmt::format("`{}`", names[0]);
  } else if (names.size() == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) expected += ", ";
      expected += fmt::format("`{}`", names[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", name, expected);
}

// Scalars are shown with their value, arrays and objects only by their type, so a large value
// cannot swell the message. The parser stores 5 as unsigned and -5 as signed; both read "integer",
// while 5.0 reads "floating point `5.0`".
std::string describe(const Value& value) {
  switch (value.type()) {
    case Value::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned:
      return describe_unsigned(value.get<uint64_t>());
    case Value::value_t::number_integer:
      return describe_signed(value.get<int64_t>());
    case Value::value_t::number_float:
      return describe_float(value.get<double>());
    case Value::value_t::string:
      // get_ref reads the string in place, without a copy.
      return describe_string(value.get_ref<const std::string&>());
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    case Value::value_t::binary:
      return "byte array";
    case Value::value_t::null:
    // A discarded value, such as a failed parse gives, is described like null.
    case Value::value_t::discarded:
      return "null";
  }
  return "null";
}

}  // namespace tarnel::json
