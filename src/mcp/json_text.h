// The connector's JSON on the wire: reading one message from a line and
// writing answers. Objects are nlohmann::json (keys kept in ascending byte
// order), so every object the connector writes has its members sorted; the
// writers here fix the rest of the form the assistant receives: compact answer
// lines, the two-space pretty text of tool results, the escapes, and numbers
// in their shortest round-trip form with "1.0" kept as "1.0".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnel::mcp {

using Json = nlohmann::json;

// The member names from a message down to a member that an object of it
// names twice ({"params":{"arguments":{"id":1,"id":2}}} gives params,
// arguments, id); empty where no object of the message repeats a name.
using MemberPath = std::vector<std::string>;

// The one JSON text of `line` (JSON white space around it allowed), or none
// when the line is not exactly one JSON text. Arrays and objects nested 128
// levels deep are refused; 127 levels are read. A lone half of a surrogate
// pair written as an escape ("\ud800", what a client writes of a string cut
// inside an emoji) reads as U+FFFD, so that the request is still answered by
// its id. Where `repeated` is given, it gets one path for each message the
// line holds (the object itself, or each member of a batch array, in order):
// the first member named twice in it, which the reader would otherwise take
// by its last value.
std::optional<Json> parse_message(std::string_view line, std::vector<MemberPath>* repeated = nullptr);

// The text of the "id" member as `line` writes it, for each message the line
// holds (the object itself, or each member of a batch array, in order),
// where that id is a number nlohmann keeps as a double: one written with a
// fraction or an exponent, or an integer past 64 bits. Such an id is answered
// only when its shortest form is the written one (json_text's writer gives
// "1.0" for 1.0, but 1.8446744073709552e19 for 18446744073709551616). None
// where a message's id is of any other kind. `line` must have parsed.
std::vector<std::optional<std::string>> written_float_ids(std::string_view line);

// The compact form: no white space between tokens.
std::string write_compact(const Json& value);

// The pretty form of tool results: one member or element per line, two spaces
// per level, "key": value, "{}" and "[]" for empty containers, no final line
// end.
std::string write_pretty(const Json& value);

// A finite double in the shortest text that reads back as the same value:
// "1.0", "0.85", "1e-7", "1.5e300".
std::string format_double(double value);

}  // namespace tarnel::mcp
