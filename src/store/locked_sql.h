// For the store's own files only: one statement run under the store's lock,
// the shape most writes of the store take. Not part of the module's face, so
// that SQL stays inside src/store.
#pragma once

#include <string>

#include "common/result.h"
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

}  // namespace tarnel::store
