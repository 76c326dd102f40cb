// The conditional status and reason changes shared by the job actions.
#include "pipeline/job_claim.h"

#include <fmt/format.h>

#include <string>

namespace tarnel::pipeline {

using store::JobStatus;

Result<bool> set_job_status_if(store::Store& store, int64_t id, JobStatus expected, JobStatus to) {
  if (to == JobStatus::Processing) throw Panic("a claim never sets a job back to processing");
  // Status texts come from the status table only; id and new status are bound.
  const std::string sql =
      fmt::format("UPDATE jobs SET status = ?2, updated_at = {} WHERE id = ?1 AND status IN ('{}')",
                  store::NOW_SQL, store::job_status_text(expected));
  auto lock = store.lock();
  TRY_ASSIGN(auto stmt, lock->prepare(sql));
  TRY(stmt.bind_all(id, store::job_status_text(to)));
  TRY(stmt.run());
  return lock->changes() == 1;
}

Result<bool> set_job_reason_if(store::Store& store, int64_t id, JobStatus status, const std::string& reason) {
  const std::string sql =
      fmt::format("UPDATE jobs SET reason = ?2, updated_at = {} WHERE id = ?1 AND status = '{}'",
                  store::NOW_SQL, store::job_status_text(status));
  auto lock = store.lock();
  TRY_ASSIGN(auto stmt, lock->prepare(sql));
  TRY(stmt.bind_all(id, reason));
  TRY(stmt.run());
  return lock->changes() == 1;
}

}  // namespace tarnel::pipeline
