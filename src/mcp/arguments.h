// Reading tool arguments. The handlers are more lenient than the declared
// schemas: a member of the wrong JSON type counts as absent and numbers out
// of range are clamped, so only a missing job id is ever refused.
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

// The member `key` when it is a JSON integer of zero or more, up to the
// largest unsigned 64-bit value.
std::optional<uint64_t> count_argument(const Json& args, std::string_view key);

// The required job id of the tools that act on one job; refused with
// "An integer "id" is required (from search_files or list_review_queue)."
Result<int64_t> mcp_required_id(const Json& args);

}  // namespace tarnel::mcp
