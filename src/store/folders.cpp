// Watched-folder rows.
#include "store/folders.h"

#include <filesystem>
#include <system_error>

#include "store/sqlite.h"

namespace tarnel::store {
namespace {

// Reads, adds, changes and removes the rows of watched_folders. Each function that reaches the
// database holds the store's lock while its statement runs, and the two changes of a single row
// share change_folder. Whether a folder is available is not stored: list_watched_folders asks the
// disk on each call. The column numbers here must follow the order of its SELECT.
Result<WatchedFolder> read_watched_folder_row(const Statement& row) {
  WatchedFolder folder;
  TRY_ASSIGN(folder.id, row.column_int64(0));
  TRY_ASSIGN(folder.path, row.column_text(1));
  TRY_ASSIGN(int64_t enabled, row.column_int64(2));
  folder.enabled = enabled != 0;
  TRY_ASSIGN(folder.added_at, row.column_text(3));
  TRY_ASSIGN(folder.last_active_at, row.column_opt_int64(4));
  return folder;
}

// Follows links; any failure to read the metadata means "not available".
bool is_folder_now(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(path), ec) && !ec;
}

}  // namespace

Result<std::vector<WatchedFolder>> list_watched_folders(Store& store) {
  std::vector<WatchedFolder> folders;
  {
    // The block ends the lock before the folders are looked up on disk, so a slow or unreachable
    // drive doesn't hold up other users of the store.
    auto lock = store.lock();
    TRY_ASSIGN(
        Statement stmt,
        lock->prepare("SELECT id, path, enabled, added_at, last_active_at FROM watched_folders ORDER BY id"));
    while (true) {
      TRY_ASSIGN(bool row, stmt.step());
      if (!row) break;
      TRY_ASSIGN(WatchedFolder folder, read_watched_folder_row(stmt));
      folders.push_back(std::move(folder));
    }
  }
  for (WatchedFolder& folder : folders) folder.available = is_folder_now(folder.path);
  return folders;
}

Result<int64_t> count_watched_folders(Store& store) {
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare("SELECT COUNT(*) FROM watched_folders"));
  TRY_ASSIGN(const bool row, stmt.step());
  // COUNT(*) gives one row even for an empty table, with the value 0, so a missing row is an error
  // and not a count of zero.
  if (!row) return AppError::db("counting the watched folders returned no row");
  return stmt.column_int64(0);
}

Result<void> mark_folders_active(Store& store, std::span<const int64_t> ids, int64_t now) {
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare("UPDATE watched_folders SET last_active_at = ?2 WHERE id = ?1"));
  for (int64_t id : ids) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes before each bind. An id whose folder is gone matches no row and is passed over without
    // an error.
    stmt.reset();
    TRY(stmt.bind_all(id, now));
    TRY(stmt.run());
  }
  return {};
}

Result<int64_t> insert_watched_folder(Store& store, const std::string& path) {
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare("INSERT INTO watched_folders (path) VALUES (?1) RETURNING id"));
  TRY(stmt.bind_all(path));
  TRY_ASSIGN(bool row, stmt.step());
  if (!row) return AppError::db("the new watched folder has no id");
  TRY_ASSIGN(int64_t id, stmt.column_int64(0));
  // The id is read first because the columns belong to the current row. Outside a transaction
  // SQLite commits when the statement finishes, so the id is returned only once this has
  // succeeded.
  TRY(stmt.run());
  return id;
}

namespace {

// Runs one statement on one folder row; false when it matched none.
template <class... Args>
Result<bool> change_folder(Store& store, std::string_view sql, const Args&... args) {
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare(sql));
  TRY(stmt.bind_all(args...));
  TRY(stmt.run());
  // SQLite counts matched rows even when the value stays the same, so enabling a folder that is
  // already enabled gives true. The count is the connection's, hence read under the lock.
  return lock->changes() > 0;
}

}  // namespace

Result<bool> delete_watched_folder(Store& store, int64_t id) {
  return change_folder(store, "DELETE FROM watched_folders WHERE id = ?1", id);
}

Result<bool> set_watched_folder_enabled(Store& store, int64_t id, bool enabled) {
  return change_folder(store, "UPDATE watched_folders SET enabled = ?2 WHERE id = ?1", id,
                       static_cast<int64_t>(enabled ? 1 : 0));
}

}  // namespace tarnel::store
