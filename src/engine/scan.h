// Folder scans: the files that already lie in a watched folder, which the
// watcher never reports because they did not change. Each entry is looked at
// once; what cannot be a document or is already known is counted and
// skipped, the rest is queued for the worker, which counts them as analysed;
// a file this user may not read is queued too, for its job to say so.
#pragma once

#include <filesystem>
#include <memory>

#include "common/result.h"
#include "engine/engine.h"

namespace tarnel::engine {

// Scans one folder (not recursive) until its end, a cancel request or a
// closed job channel, moving the progress record when there is one, and
// calling on_change every 50 entries and at the end.
void scan_watched_folder(const std::filesystem::path& folder, int64_t folder_id, Engine& engine);

// What the scan command does: refuses with "A scan is already running."
// while a progress record is present and not done, else puts a fresh record
// for `folder` in place, clears the cancel request and runs the scan on the
// thread "tarnel-scan". Fails with "spawn scan" when no thread can start.
Result<void> start_folder_scan(const std::shared_ptr<Engine>& engine, int64_t folder_id,
                               const std::filesystem::path& folder);

// Asks a running scan to stop at its next entry.
void cancel_scan(Engine& engine);

}  // namespace tarnel::engine
