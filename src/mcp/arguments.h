// Reading tool arguments. Every call's arguments are first checked against
// the schema its tool declares (check_tool_arguments), so a value the schema
// refuses is answered with the reason and never reaches a handler. The
// readers below stay lenient on their own (a member of the wrong type counts
// as absent, numbers out of range are clamped), as a handler called past the
// check still must not misread its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "mcp/json_text.h"

namespace tarnel::mcp {

// The member `key` of `args` when `args` is an object and the member a text.
std::optional<std::string> text_argument(const Json& args, std::string_view key);

// The member `key` when it is a JSON integer that fits a signed 64-bit value
// (a number with a fraction or exponent, such as 42.0, is not one).
std::optional<int64_t> integer_argument(const Json& args, std::string_view key);

// The member `key` when it is a whole number that fits a signed 64-bit value,
// written as an integer or with a fraction or exponent (100.0, 1e2), as JSON
// Schema counts integers: the reading of a count such as a list's "limit".
std::optional<int64_t> whole_number_argument(const Json& args, std::string_view key);

// The member `key` when it is a whole number of zero or more (100, 100.0 or
// 1e2), up to the largest unsigned 64-bit value.
std::optional<uint64_t> count_argument(const Json& args, std::string_view key);

// The required job id of the tools that act on one job; refused with
// "An integer "id" is required (from search_files or list_review_queue)."
Result<int64_t> mcp_required_id(const Json& args);

// Checks `args` against `tool`'s "inputSchema" before its handler runs: a
// required "id" as mcp_required_id reads it; then an object whose members
// that the schema declares have its type (a string, or an integer as JSON
// Schema counts one: 5, 5.0 and 5e0 alike), are one of its "enum" values and lie
// within its "minimum" and "maximum"; and whose date bounds ("date_from",
// "date_to") are empty or a calendar date written YYYY, YYYY-MM or
// YYYY-MM-DD, as their description says. Members the schema does not declare
// are ignored, as the schema allows, and null arguments count as none. A
// refusal is Invalid and names the argument and what it must be.
Result<void> check_tool_arguments(const Json& tool, const Json& args);

// Whether `text` is a date as the search's bounds are written: a year of four
// digits, then optionally "-" and a month 01-12, then optionally "-" and a
// day that the month has in that year.
bool is_date_bound(std::string_view text);

}  // namespace tarnel::mcp
