// The three write tools, offered only when the user allows actions: approve a
// suggestion of the review queue, keep a file's original name, and undo a
// rename. Each runs the same job action as the desktop program's pages and
// then leaves a note on the job that the action came from the assistant.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "mcp/json_text.h"

namespace tarnel::store {
class Store;
}

namespace tarnel::mcp {

// Approves the job named by the arguments' "id", with "new_name" when it is
// not blank, converting as the analysis planned; the short record after it.
Result<Json> approve_suggestion(store::Store& store, const Json& args);

// Keeps the original name of a job waiting for review: {"id", "status"}.
Result<Json> reject_suggestion(store::Store& store, int64_t id);

// Takes back the rename, move or conversion of a renamed job; the short
// record after it.
Result<Json> undo_rename(store::Store& store, int64_t id);

}  // namespace tarnel::mcp
