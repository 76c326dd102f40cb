// The set-once slot of the shared state.
#include "commands/app_state.h"

namespace tarnel::commands {

bool AppStateSlot::set(AppState state) {
  if (!state.store || !state.engine) return false;
  std::lock_guard lock(mutex_);
  if (state_) return false;
  state_ = std::make_shared<const AppState>(std::move(state));
  return true;
}

std::shared_ptr<const AppState> AppStateSlot::get() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace tarnel::commands
