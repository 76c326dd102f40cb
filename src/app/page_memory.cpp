#include "app/page_memory.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/json_parse.h"

namespace tarnel::app {

Result<PageHandover> read_handover(std::string_view answer) {
  if (answer.size() > kMaxPageState) {
    return AppError::invalid(fmt::format("{} bytes, more than the {} kept", answer.size(), kMaxPageState));
  }
  nlohmann::json value = json::parse_whole(answer);
  if (!value.is_object()) return AppError::invalid("not a JSON object");
  PageHandover handover;
  if (auto working = value.find("working"); working != value.end() && !working->is_null()) {
    if (!working->is_boolean()) return AppError::invalid("\"working\" is not true or false");
    handover.working = working->get<bool>();
  }
  // The state is the page's own JSON text, carried as one string, so that
  // it goes back exactly as written and is never taken apart here.
  if (auto state = value.find("state"); state != value.end() && !state->is_null()) {
    if (!state->is_string()) return AppError::invalid("\"state\" is not a text");
    handover.state = state->get<std::string>();
  }
  return handover;
}

void PageMemory::keep(std::string state) {
  std::lock_guard lock(mutex_);
  if (state.empty()) {
    state_.reset();
  } else {
    state_ = std::move(state);
  }
}

std::string PageMemory::take() {
  std::optional<std::string> state;
  {
    std::lock_guard lock(mutex_);
    state.swap(state_);
  }
  if (!state) return "null";
  return nlohmann::json(*state).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tarnel::app
