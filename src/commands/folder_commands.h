// Commands list_folders, add_folder, remove_folder and set_folder_enabled:
// the folders the program watches. Every change of the table ends with a
// rebuild of the watcher, so the engine follows the table at once.
#pragma once

#include <cstdint>
#include <string>

#include "commands/arguments.h"
#include "commands/command_table.h"
#include "store/folders.h"
#include "store/store.h"

namespace tarnel::commands {

// The folder with `id` from the whole list (availability decided for every
// row), or AppError NotFound "watched folder {id}".
Result<store::WatchedFolder> find_watched_folder(store::Store& store, int64_t id);

// One folder as the page receives it: "id", "path", "enabled", "available",
// "addedAt", compact.
std::string watched_folder_json(const store::WatchedFolder& folder);

Result<std::string> list_folders(CommandEnv& env, const NoArgs&);

// Refuses, in this order: a relative, missing or unreadable path
// (Inaccessible, the path as given), one that is not a folder
// (NotADirectory), "/" (DriveRoot), a system folder or one inside it
// (SystemFolder), a folder already watched (AlreadyWatched: letter case is
// ignored, as the table's unique path does) or nested with a watched one
// either way, disabled and unavailable ones included (Overlaps, the first by
// id). Stores the real path, which must be UTF-8.
Result<std::string> add_folder(CommandEnv& env, const PathArgs& args);

Result<std::string> remove_folder(CommandEnv& env, const IdArgs& args);
Result<std::string> set_folder_enabled(CommandEnv& env, const FolderEnabledArgs& args);

}  // namespace tarnel::commands
