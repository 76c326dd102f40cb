// The watched folders as the engine and the commands read them, the stamp of
// their last activity, and the rows the folder commands add, remove and
// switch (the checks before a change are the commands' own).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "store/store.h"

namespace tarnel::store {

struct WatchedFolder {
  int64_t id = 0;
  std::string path;
  bool enabled = true;  // stored as INTEGER, anything but 0 is true
  std::string added_at;
  std::optional<int64_t> last_active_at;  // seconds since 1970; absent until first stamped
  bool available = false;                 // computed when listed: the path is a folder now
};

// Every watched folder, lowest id first. Availability is checked after the
// store lock is released, so a hung mount never blocks other store users.
Result<std::vector<WatchedFolder>> list_watched_folders(Store& store);

// The number of watched folders, enabled or not, without looking at any of
// them on disk (a folder on a hung mount must not stall the status poll).
Result<int64_t> count_watched_folders(Store& store);

// Sets last_active_at = `now` for each id in order, stopping at the first
// failure (earlier folders keep the new time). An unknown id changes nothing.
Result<void> mark_folders_active(Store& store, std::span<const int64_t> ids, int64_t now);

// Inserts a folder at `path` (already canonical and stored form), returning
// its new id from the same statement, so no other writer's row is mistaken
// for it.
Result<int64_t> insert_watched_folder(Store& store, const std::string& path);

// Deletes the folder `id`; false when no folder has that id.
Result<bool> delete_watched_folder(Store& store, int64_t id);

// Switches the folder `id` on or off; false when no folder has that id.
Result<bool> set_watched_folder_enabled(Store& store, int64_t id, bool enabled);

}  // namespace tarnel::store
