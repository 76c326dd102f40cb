// Reading one JSON text from bytes that come from outside (a file, the
// database, a child process, the network, the assistant's client).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_reader.h"

namespace tarnel::json {

// The one JSON text that `text` holds whole (JSON white space around it
// allowed), or a discarded value. nlohmann's reader takes a NUL byte for the
// end of its input and so reads `{"a":1}` out of `{"a":1}` NUL `garbage`;
// here a NUL byte anywhere refuses the text, which is never valid JSON. So
// does nesting deeper than `max_depth`: the parser keeps its own stack, but
// copying, printing or comparing the value it gives recurses once a level.
nlohmann::json parse_whole(std::string_view text, int max_depth = kMaxDepth);

// The same, with nlohmann's parser callback seeing every event of the parse
// (it keeps what it returns true for).
nlohmann::json parse_whole(std::string_view text, int max_depth,
                           const nlohmann::json::parser_callback_t& seen);

}  // namespace tarnel::json
