// The job counters: filtered counts over one pass of jobs, plus a sub-query
// that takes the highest id of the partial index of automatic conversions.
// A conversion on request ends "renamed" as every finished move does, but
// renamed nothing: the renamed count leaves it out. Its details are read only
// for a renamed job with a conversion format, as the terms come in that order.
// The planner, left alone, prefers the status index and reads the details
// of every renamed job; naming the index also makes the statement fail to
// prepare should its terms and the index's ever drift apart.
#include "store/job_stats.h"

#include <fmt/format.h>

#include "store/jobs.h"
#include "store/sqlite.h"

namespace tarnel::store {

namespace {

std::string stats_sql() {
  const auto s = [](JobStatus status) { return job_status_text(status); };
  return fmt::format(
      "SELECT COUNT(*) FILTER (WHERE status NOT IN ('{0}', '{1}')), "
      "COUNT(*) FILTER (WHERE status = '{2}' AND NOT (convert_format IS NOT NULL "
      "AND COALESCE(details LIKE '%\"method\":\"convert\"%', 0))), "
      "COUNT(*) FILTER (WHERE status = '{3}'), COUNT(*) FILTER (WHERE status IN ('{4}', '{5}', '{6}')), "
      "COUNT(*) FILTER (WHERE status = '{7}'), "
      "(SELECT convert_format FROM jobs INDEXED BY jobs_auto_convert WHERE convert_format IS NOT NULL "
      "AND status = '{2}' "
      "AND details LIKE '%\"method\":\"rules\"%' ORDER BY id DESC LIMIT 1) FROM jobs",
      s(JobStatus::Processing), s(JobStatus::Renaming), s(JobStatus::Renamed), s(JobStatus::Review),
      s(JobStatus::Skipped), s(JobStatus::Rejected), s(JobStatus::Undone), s(JobStatus::Failed));
}

}  // namespace

Result<JobStats> query_job_stats(Store& store) {
  static const std::string sql = stats_sql();
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare(sql));
  TRY_ASSIGN(const bool row, stmt.step());
  if (!row) return AppError::db("the job counters returned no row");
  JobStats stats;
  TRY_ASSIGN(stats.total, stmt.column_int64(0));
  TRY_ASSIGN(stats.renamed, stmt.column_int64(1));
  TRY_ASSIGN(stats.review, stmt.column_int64(2));
  TRY_ASSIGN(stats.skipped, stmt.column_int64(3));
  TRY_ASSIGN(stats.failed, stmt.column_int64(4));
  // A format id another writer damaged names no format; it must not fail
  // the counters.
  bool repaired = false;
  TRY_ASSIGN(stats.last_auto_convert, stmt.column_opt_text_lossy(5, repaired));
  return stats;
}

}  // namespace tarnel::store
