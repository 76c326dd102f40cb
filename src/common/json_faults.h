// The fault texts of the JSON record readers (json_reader.h), in their fixed
// forms, and the descriptions of the values they name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnel::json {

using Value = nlohmann::json;

// The fault texts. `found` is a description of the value met, as from
// describe(): "null", "boolean `true`", "integer `5`", "floating point `2.5`",
// "string \"abc\"", "sequence", "map".
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "unknown variant `x`, expected `a` or `b`" for two names, "... expected one
// of `a`, `b`, `c`" for more.
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

std::string describe(const Value& value);
// The same descriptions for a value read from text, before any tree exists.
std::string describe_string(std::string_view text);
std::string describe_unsigned(uint64_t value);
std::string describe_signed(int64_t value);
std::string describe_float(double value);

}  // namespace tarnel::json
