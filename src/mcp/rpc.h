// The JSON-RPC 2.0 answers of the connector: the error object with its codes,
// the tool-result wrapper of the Model Context Protocol, and the answer to
// "initialize" with the protocol version negotiation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/product.h"
#include "mcp/json_text.h"

namespace tarnel::mcp {

using tarnel::kProductName;
using tarnel::kProductVersion;

// Newest first; the first is answered when the client asks for none of them.
inline constexpr std::array<std::string_view, 3> SUPPORTED_PROTOCOL_VERSIONS = {"2025-06-18", "2025-03-26",
                                                                                "2024-11-05"};

inline constexpr int64_t kParseError = -32700;
inline constexpr int64_t kInvalidRequest = -32600;
inline constexpr int64_t kMethodNotFound = -32601;
inline constexpr int64_t kInvalidParams = -32602;
inline constexpr int64_t kInternalError = -32603;

// The one offered version under which a client may send a batch: an array of
// requests and notifications in one message, answered with one array.
inline constexpr std::string_view kBatchProtocolVersion = "2025-03-26";

// {"id", "jsonrpc": "2.0", "result"}.
Json mcp_success_response(Json id, Json result);

// {"error": {"code", "message"}, "id", "jsonrpc": "2.0"}, for a request whose
// id was read.
Json mcp_error_response(Json id, int64_t code, std::string message);

// {"error": {"code", "message"}, "jsonrpc": "2.0"}: the error for a message
// whose id could not be read (it did not parse, was too long, or its id is
// not a string or an integer). Every offered version's schema allows only a
// string or an integer as an error's id, so none of its forms fits this case;
// an "id" of null (JSON-RPC's own form) is refused by the protocol's SDK
// clients, which read this form, the one the protocol later gave the case.
Json mcp_error_without_id(int64_t code, std::string message);

// {"content": [{"text", "type": "text"}], "isError"}, the text with its
// invisible characters confined (unicode::confine_invisible_characters),
// and where it held any, a second text part that says how many. Every
// tool's answer, and its failure, goes through here. No tool takes a path
// back (the assistant names a file by its id), so a confined path loses
// nothing it needs.
Json mcp_tool_result(std::string text, bool is_error);

// The version to answer for the "initialize" params: the client's when it is
// one of ours, spelled exactly so, otherwise the default.
std::string_view negotiate_protocol_version(const Json& params);

// The result of "initialize": capabilities, instructions, protocol version and
// server information.
Json initialize_result(const Json& params);

}  // namespace tarnel::mcp
