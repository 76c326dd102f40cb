// The assistant connector's entry and its handling of one message: started
// as "tarnel --mcp" by a desktop AI assistant, it serves the Model Context
// Protocol over standard input and output on the desktop program's database.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "mcp/json_text.h"
#include "mcp/rpc.h"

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

// What the connector keeps of its client between messages: the protocol
// version the last "initialize" agreed (the default until then). It decides
// whether an array of messages is a batch (kBatchProtocolVersion) or an
// Invalid Request.
struct Session {
  std::string_view protocol_version = SUPPORTED_PROTOCOL_VERSIONS.front();
};

// The most members of one batch that are run; each request past them is
// answered by its id with an Invalid Request that says so, and runs nothing,
// so that the work and the answers of one message stay bounded while no
// request of it waits for a time-out.
inline constexpr size_t kMaxBatchLength = 100;

// The answer to one non-blank input line: a JSON-RPC success or error
// object, an array of them for a batch, or none for a notification, a
// response and a batch of only those. A request is an object with "jsonrpc"
// "2.0", a string "method", no "result" or "error", and an "id" that is a
// string or an integer (one written with a fraction or exponent only when it
// is answered as written); anything else is an Invalid Request, answered
// with its id when that id is one. Never throws.
std::optional<Json> handle_message(store::Store& store, Session& session, std::string_view line);

// The tool definitions the stored switches allow now; settings that cannot
// be read count as all switches off.
Json mcp_tool_catalogue(store::Store& store);

}  // namespace tarnel::mcp
