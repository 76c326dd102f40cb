// The job_reads rows.
#include "store/job_reads.h"

#include <string>

#include "store/locked_sql.h"

namespace tarnel::store {

// A row left by an earlier reading of the job is taken over rather than refused: the conflict
// branch sets the actor and the flag but leaves ends as it was, so the count carries on from one
// reading to the next.
Result<void> begin_job_read(Store& store, int64_t id) {
  return run_locked(store,
                    "INSERT INTO job_reads (job_id, actor, reading) VALUES (?1, tarnel_actor(), 1) "
                    "ON CONFLICT(job_id) DO UPDATE SET actor = tarnel_actor(), reading = 1",
                    id);
}

Result<void> end_job_read(Store& store, int64_t id) {
  return run_locked(store, "UPDATE job_reads SET reading = 0 WHERE job_id = ?1", id);
}

Result<std::optional<int64_t>> count_ended_read(Store& store, int64_t id) {
  std::optional<std::string> actor;
  {
    // This lock lasts only for the block, so it is released before actor_is_live is asked.
    auto lock = store.lock();
    TRY_ASSIGN(Statement stmt,
               lock->prepare("SELECT actor FROM job_reads WHERE job_id = ?1 AND reading = 1"));
    TRY(stmt.bind_all(id));
    TRY_ASSIGN(const bool row, stmt.step());
    if (!row) return std::optional<int64_t>();
    TRY_ASSIGN(actor, stmt.column_opt_text(0));
  }
  // A reading of this run, left for the recovery (the memory was short),
  // ended nothing.
  if (store.actor_is_live(actor)) return std::optional<int64_t>();
  auto lock = store.lock();
  // The store was unlocked since the SELECT, so reading = 1 is tested again: once another caller
  // has counted this end, no row matches and it is not counted twice. With ends at 1, the row
  // returns 2.
  TRY_ASSIGN(Statement stmt, lock->prepare("UPDATE job_reads SET reading = 0, ends = ends + 1 "
                                           "WHERE job_id = ?1 AND reading = 1 RETURNING ends"));
  TRY(stmt.bind_all(id));
  TRY_ASSIGN(const bool row, stmt.step());
  if (!row) return std::optional<int64_t>();
  TRY_ASSIGN(const int64_t ends, stmt.column_int64(0));
  return std::optional<int64_t>(ends);
}

}  // namespace tarnel::store
