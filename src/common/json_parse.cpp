#include "common/json_parse.h"

namespace tarnel::json {

nlohmann::json parse_whole(std::string_view text, int max_depth) {
  if (text.find('\0') != std::string_view::npos || !nesting_within(text, max_depth)) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace tarnel::json
