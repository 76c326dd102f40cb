// Argument readers for the tool handlers.
#include "mcp/arguments.h"

#include <limits>

namespace tarnel::mcp {
namespace {

const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> text_argument(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<int64_t> integer_argument(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  if (!value) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<int64_t>();
  if (value->is_number_unsigned()) {
    auto u = value->get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
  }
  return std::nullopt;
}

std::optional<uint64_t> count_argument(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  auto n = value->get<int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<uint64_t>(n);
}

Result<int64_t> mcp_required_id(const Json& args) {
  if (auto id = integer_argument(args, "id")) return *id;
  return AppError::invalid("An integer \"id\" is required (from search_files or list_review_queue).");
}

}  // namespace tarnel::mcp
