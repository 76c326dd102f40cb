// The connector's line loop: one JSON-RPC message per input line, at most one
// answer line per message, strictly in turn. Kept apart from the start-up so
// that it runs on any pair of descriptors (the tests drive it through pipes).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "mcp/json_text.h"

namespace tarnel::mcp {

// The longest message line read, its CR included: well above the largest
// request an assistant sends (a tool call with a query or an id), and low
// enough that a line of any length costs the connector a bounded amount of
// memory.
inline constexpr size_t kMaxMessageBytes = size_t{4} << 20;

// Turns one non-blank line into the answer to write, or none.
using MessageHandler = std::function<std::optional<Json>(std::string_view line)>;

// Reads lines from `in_fd` (LF or CR LF ended; a last line may lack its LF)
// and hands each one that is not blank (Unicode White_Space only) to
// `handle`, unchanged; writes each answer's compact text and one LF to
// `out_fd` before the next line is read. A line that is not valid UTF-8 is
// answered with JSON-RPC's parse error without reaching `handle`. A line
// longer than kMaxMessageBytes is not kept: its bytes are read and dropped up
// to its LF, it is answered with Invalid Request and logged, and the loop
// goes on with the next line. Both errors go without an id
// (mcp_error_without_id): none could be read.
// Ends at end of input, on a read error, when an answer cannot be
// written, and once a stop signal held back by defer_stop_signals
// (platform/stop_signals.h) has come: after the answer to the request it
// came during, before the next one is read.
void run_message_loop(int in_fd, int out_fd, const MessageHandler& handle);

// True when `text` (valid UTF-8) is empty or only Unicode White_Space.
bool is_blank(std::string_view text);

}  // namespace tarnel::mcp
