// Reads of jobs through the store's shared select list and row reader, so a
// job read here is the same record the store's own list returns.
#include "mcp/job_reads.h"

#include <string>

#include <fmt/format.h>

namespace tarnel::mcp {

Result<JobCounts> query_job_counts(store::Store& store) {
  auto lock = store.lock();
  using store::JobStatus;
  const auto s = [](JobStatus status) { return store::job_status_text(status); };
  const std::string sql = fmt::format(
      "SELECT COALESCE(SUM(status NOT IN ('{}', '{}')), 0), COALESCE(SUM(status = '{}'), 0), "
      "COALESCE(SUM(status = '{}'), 0), COALESCE(SUM(status IN ('{}', '{}', '{}')), 0), "
      "COALESCE(SUM(status = '{}'), 0) FROM jobs",
      s(JobStatus::Processing), s(JobStatus::Renaming), s(JobStatus::Renamed), s(JobStatus::Review),
      s(JobStatus::Skipped), s(JobStatus::Rejected), s(JobStatus::Undone), s(JobStatus::Failed));
  TRY_ASSIGN(auto stmt, lock->prepare(sql));
  TRY(stmt.step());
  JobCounts counts;
  TRY_ASSIGN(counts.total, stmt.column_int64(0));
  TRY_ASSIGN(counts.renamed, stmt.column_int64(1));
  TRY_ASSIGN(counts.review, stmt.column_int64(2));
  TRY_ASSIGN(counts.skipped, stmt.column_int64(3));
  TRY_ASSIGN(counts.failed, stmt.column_int64(4));
  return counts;
}

}  // namespace tarnel::mcp
