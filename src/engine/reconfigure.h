// Rebuilding the folder-change watcher from the settings and the watched
// folder table: the one place that creates or replaces the watcher. Called
// by the start-up thread, after settings or folder changes, and when the
// tray pauses or resumes monitoring.
#pragma once

#include <memory>

#include "engine/engine.h"

namespace tarnel::engine {

// Never fails toward the caller. When it returns, watch.watched lists
// exactly the folders being watched, watch.errors explains every folder that
// should be and is not, the pending table holds only files of watched
// folders, folders that start being watched are stamped active, and
// on_change has run. A failed load of settings or folders is logged
// ("reconfigure: {}") and changes nothing.
void reconfigure_watcher(const std::shared_ptr<Engine>& engine);

}  // namespace tarnel::engine
