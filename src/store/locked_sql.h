// For the store's own files only: one statement run under the store's lock,
// the shape most writes of the store take. Not part of the module's face, so
// that SQL stays inside src/store.
#pragma once

#include <string>
#include <type_traits>

#include "common/result.h"
#include "store/jobs.h"
#include "store/sqlite.h"
#include "store/store.h"

namespace tarnel::store {

// Prepares `sql`, binds `args` to ?1... and runs it once, under the lock.
template <class... Args>
Result<void> run_locked(Store& store, const std::string& sql, const Args&... args) {
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare(sql));
  TRY(stmt.bind_all(args...));
  return stmt.run();
}

// run_locked for a conditional change: true when a row changed.
template <class... Args>
Result<bool> run_locked_if(Store& store, const std::string& sql, const Args&... args) {
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare(sql));
  TRY(stmt.bind_all(args...));
  TRY(stmt.run());
  return lock->changes() == 1;
}

// `write`, a change of job `id` to status `to` (answering Result<void>, or
// Result<bool>: whether it applied), with this actor's hold of the job
// (Store::hold_job): taken before a write into work in progress, so that no
// other process ever sees that work unheld, and kept when the write
// applied; let go after a write that settled the job.
template <class Write>
auto with_job_hold(Store& store, int64_t id, JobStatus to, Write write) -> decltype(write()) {
  const bool working = to == JobStatus::Processing || to == JobStatus::Renaming;
  bool had = true;
  if (working) {
    TRY_ASSIGN(had, store.hold_job(id));
  }
  auto result = write();
  bool applied = result.ok();
  if constexpr (std::is_same_v<decltype(write()), Result<bool>>) applied = applied && *result;
  if (working && !applied && !had) store.release_job(id);
  if (!working && applied) store.release_job(id);
  return result;
}

}  // namespace tarnel::store
