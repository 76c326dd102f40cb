// Commands scan_folder and cancel_scan.
#include "commands/scans.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/scan.h"
#include "store/folders.h"

namespace tarnel::commands {

// Turns a folder id into a running scan by looking it up in the stored list, so the path comes
// from the store and not from the request, while cancelling goes straight to the engine.
Result<std::string> scan_folder(CommandEnv& env, const IdArgs& args) {
  const AppState& state = *env.state;
  TRY_ASSIGN(const auto folders, store::list_watched_folders(*state.store));
  const auto folder = std::find_if(folders.begin(), folders.end(),
                                   [&](const store::WatchedFolder& f) { return f.id == args.id; });
  if (folder == folders.end()) return AppError::not_found(fmt::format("watched folder {}", args.id));
  if (!folder->available) return AppError::invalid("That folder is not available right now.");
  // A refused start returns from here, so the page is told at once only about a scan that did
  // start.
  TRY(engine::start_folder_scan(state.engine, folder->id, folder->path));
  // The scan's own first call comes only after 50 entries.
  state.engine->notify_change();
  return std::string("null");
}

Result<std::string> cancel_scan(CommandEnv& env, const NoArgs&) {
  engine::cancel_scan(*env.state->engine);
  return std::string("null");
}

}  // namespace tarnel::commands
