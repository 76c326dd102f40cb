// From file-system events to entries of the pending-file table: events the
// engine does not care about are dropped, files that went away are
// forgotten, names that are never documents (partial downloads, temporary,
// hidden and folder-view files) are filtered out, and only files that lie
// directly in a watched folder are noted. The ignore filter also serves the
// start-up catch-up and the folder scan.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/engine.h"
#include "platform/watcher.h"

namespace tarnel::engine {

// "partial or temporary download", "temporary or hidden file", "system file",
// or none for a name that may be a document.
std::optional<std::string_view> ignore_reason(const std::filesystem::path& path);

// The watcher's handler; does nothing once the engine is gone.
void handle_watcher_event(const std::weak_ptr<Engine>& engine, const Result<platform::WatchEvent>& event);

// One changed path: noted when it passes the filter and its parent is
// exactly a watched folder (ASCII letters compared without case).
void on_watched_path_event(Engine& engine, const std::filesystem::path& path);

// Inserts or refreshes the pending entry: its stability count starts over
// and its first check is one settle delay away. A path without an entry is
// first asked of the store (is_known_file): the program's own file (a
// rename's result, an undo's put-back copy, whichever process moves it)
// gets none, so it never waits or counts as a download. Takes the store
// lock, never under an engine lock.
void note_file_event(Engine& engine, const std::filesystem::path& path, std::optional<int64_t> folder_id);

// Removes a path's entry if there is one; the caller holds pending_mutex.
void forget_pending_file(PendingTable& pending, const std::filesystem::path& path);

// Path texts equal with ASCII letters folded (UTF-8, invalid bytes replaced).
bool path_texts_equal_ascii_ci(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tarnel::engine
