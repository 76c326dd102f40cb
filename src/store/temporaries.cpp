// The temporaries table: one row for each set of temporary files a run is
// about to make, gone once they are.
#include "store/temporaries.h"

#include "store/locked_sql.h"
#include "store/stored_path.h"

namespace tarnel::store {

Result<int64_t> record_temporaries(Store& store, const std::filesystem::path& folder,
                                   const std::string& tag) {
  TRY_ASSIGN(const std::string folder_text, stored_path(folder));
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt,
             lock->prepare("INSERT INTO temporaries (folder, tag, actor) VALUES (?1, ?2, tarnel_actor())"));
  TRY(stmt.bind_all(folder_text, tag));
  TRY(stmt.run());
  return lock->last_insert_rowid();
}

Result<void> forget_temporaries(Store& store, int64_t id) {
  return run_locked(store, "DELETE FROM temporaries WHERE id = ?1", id);
}

Result<void> leave_temporaries(Store& store, int64_t id) {
  return run_locked(store, "UPDATE temporaries SET actor = NULL WHERE id = ?1", id);
}

Result<std::vector<TemporariesRecord>> left_temporaries(Store& store) {
  std::vector<std::pair<TemporariesRecord, std::optional<std::string>>> rows;
  {
    auto lock = store.lock();
    TRY_ASSIGN(Statement stmt, lock->prepare("SELECT id, folder, tag, actor FROM temporaries ORDER BY id"));
    while (true) {
      TRY_ASSIGN(const bool row, stmt.step());
      if (!row) break;
      TemporariesRecord record;
      TRY_ASSIGN(record.id, stmt.column_int64(0));
      TRY_ASSIGN(record.folder, stmt.column_text(1));
      TRY_ASSIGN(record.tag, stmt.column_text(2));
      TRY_ASSIGN(auto actor, stmt.column_opt_text(3));
      rows.emplace_back(std::move(record), std::move(actor));
    }
  }
  // Asked outside the lock: whether an actor runs is a file lock of its own.
  std::vector<TemporariesRecord> left;
  for (auto& [record, actor] : rows)
    if (!store.actor_is_live(actor)) left.push_back(std::move(record));
  return left;
}

}  // namespace tarnel::store
