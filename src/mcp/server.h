// The assistant connector's entry and its handling of one message: started
// as "tarnel --mcp" by a desktop AI assistant, it serves the Model Context
// Protocol over standard input and output on the desktop program's database.
#pragma once

#include <optional>
#include <string_view>

#include "mcp/json_text.h"

namespace tarnel::store {
class Store;
}

namespace tarnel::mcp {

// The connector's run: ignores SIGPIPE, keeps the protocol stream to itself
// and serves until the input ends. Returns the process's exit status.
int mcp_main();

// Finds the data folder, opens the database and runs the line loop on
// standard input and output. 0 once the loop has ended, 1 when start-up
// fails (with one line on standard error).
int serve_mcp();

// The answer to one non-blank input line: a JSON-RPC success or error
// object, or none for a notification. Never throws.
std::optional<Json> handle_message(store::Store& store, std::string_view line);

// The tool definitions the stored switches allow now; settings that cannot
// be read count as all switches off.
Json mcp_tool_catalogue(store::Store& store);

}  // namespace tarnel::mcp
