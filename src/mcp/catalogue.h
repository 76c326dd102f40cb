// The tools the connector offers: the four read tools always, the document
// text tool and the three write tools only as the user's assistant switches
// allow. Built anew for every "tools/list" and "tools/call", so a switch
// changed in the desktop program applies from the next message on.
#pragma once

#include <string_view>

#include "mcp/json_text.h"
#include "store/naming_rules.h"

namespace tarnel::mcp {

// The tool definitions `switches` allow, in the order of the list; only
// allow_document_text and allow_actions are looked at.
Json tool_catalogue_for(const store::AssistantSettings& switches);

// A write tool's definition: "required" ["id"] and the write annotations.
Json mcp_write_tool(std::string_view name, std::string_view description, Json properties);

// Whether `catalogue` holds a tool named exactly `name`.
bool catalogue_has(const Json& catalogue, std::string_view name);

// The definition of the tool named exactly `name` in `catalogue`, or null.
const Json* catalogue_tool(const Json& catalogue, std::string_view name);

}  // namespace tarnel::mcp
