/*
 * Checks a text for NUL bytes and deep nesting, then parses it without exceptions; a refused text
 * and a syntax error both come back as a discarded value, so callers need one is_discarded() test.
 */
#include "common/json_parse.h"

namespace tarnel::json {

namespace {

bool readable(std::string_view text, int max_depth) {
  return text.find('\0') == std::string_view::npos && nesting_within(text, max_depth);
}

}  // namespace

nlohmann::json parse_whole(std::string_view text, int max_depth) {
  if (!readable(text, max_depth)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

nlohmann::json parse_whole(std::string_view text, int max_depth,
                           const nlohmann::json::parser_callback_t& seen) {
  // A text refused here causes no call of `seen`.
  if (!readable(text, max_depth)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text.begin(), text.end(), seen, /*allow_exceptions=*/false);
}

}  // namespace tarnel::json
