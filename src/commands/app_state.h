// The program's shared state as the commands see it: the one store and the
// one engine, registered once by the desktop program's set-up step. Until
// then every command that needs them refuses, so a page that calls early
// gets a clear sentence instead of a half-started program.
#pragma once

#include <memory>
#include <mutex>

#include "engine/engine.h"
#include "store/store.h"

namespace tarnel::commands {

struct AppState {
  std::shared_ptr<store::Store> store;
  std::shared_ptr<engine::Engine> engine;
};

// Holds the AppState once it is registered. Safe to read from any thread
// while another registers.
class AppStateSlot {
 public:
  // False, and the slot unchanged, when a state was already registered or
  // `state` lacks its store or engine.
  bool set(AppState state);
  // The registered state, or null before set().
  std::shared_ptr<const AppState> get() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const AppState> state_;
};

}  // namespace tarnel::commands
