// Reading one JSON text from bytes that come from outside (a file, the
// database, a child process, the network, the assistant's client).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnel::json {

// The one JSON text that `text` holds whole (JSON white space around it
// allowed), or a discarded value. nlohmann's reader takes a NUL byte for the
// end of its input and so reads `{"a":1}` out of `{"a":1}` NUL `garbage`;
// here a NUL byte anywhere refuses the text, which is never valid JSON.
nlohmann::json parse_whole(std::string_view text);

}  // namespace tarnel::json
