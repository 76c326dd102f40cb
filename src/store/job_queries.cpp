// Job reads and queries.
#include "store/job_queries.h"

#include <fmt/format.h>

#include "common/json_parse.h"
#include "common/utf8.h"
#include "store/stored_path.h"

namespace tarnel::store {

std::string path_name(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty()) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    size_t slash = rest.rfind('/');
    std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    // "a/." names a; "a/.." has no name of its own.
    if (last == "." && slash != std::string_view::npos) {
      rest = rest.substr(0, slash);
      continue;
    }
    if (last.empty() || last == "..") break;
    return std::string(last);
  }
  return std::string(path);
}

Result<Job> read_job_row(const Statement& row) {
  Job job;
  bool paths = false;  // a path or name needed repair
  bool other = false;  // any other text did; nothing depends on that
  TRY_ASSIGN(job.id, row.column_int64(0));
  TRY_ASSIGN(job.folder_id, row.column_opt_int64(1));
  TRY_ASSIGN(job.file_id, row.column_opt_text_lossy(2, other));
  TRY_ASSIGN(job.original_path, row.column_text_lossy(3, paths));
  TRY_ASSIGN(job.current_path, row.column_text_lossy(4, paths));
  job.original_name = path_name(job.original_path);
  job.current_name = path_name(job.current_path);
  TRY_ASSIGN(job.target_path, row.column_opt_text_lossy(5, paths));
  TRY_ASSIGN(job.proposed_name, row.column_opt_text_lossy(6, paths));
  TRY_ASSIGN(std::string status, row.column_text_lossy(7, other));
  job.status = parse_job_status(status);
  TRY_ASSIGN(job.reason, row.column_opt_text_lossy(8, other));
  TRY_ASSIGN(job.file_kind, row.column_opt_text_lossy(9, other));
  TRY_ASSIGN(job.doc_type, row.column_opt_text_lossy(10, other));
  TRY_ASSIGN(job.confidence, row.column_opt_double(11));
  TRY_ASSIGN(std::optional<std::string> details, row.column_opt_text_lossy(12, other));
  if (details) {
    // Details that no longer parse are left out; the job itself still reads.
    nlohmann::json parsed = json::parse_whole(*details);
    if (!parsed.is_discarded()) job.details = std::move(parsed);
  }
  TRY_ASSIGN(job.size, row.column_opt_int64(13));
  TRY_ASSIGN(job.modified_ns, row.column_opt_int64(14));
  TRY_ASSIGN(job.created_at, row.column_text_lossy(15, other));
  TRY_ASSIGN(job.updated_at, row.column_text_lossy(16, other));
  TRY_ASSIGN(job.proposed_dir, row.column_opt_text_lossy(17, paths));
  TRY_ASSIGN(job.convert_format, row.column_opt_text_lossy(18, other));
  TRY_ASSIGN(job.converted_from, row.column_opt_text_lossy(19, paths));
  TRY_ASSIGN(job.outputs, row.column_int64(20));
  TRY_ASSIGN(job.originals, row.column_int64(21));
  job.paths_repaired = paths;
  return job;
}

namespace {

// The one walk over the newest jobs that query_jobs and visit_newest_jobs
// share, so a list and the connector's search read rows alike.
Result<void> walk_jobs(Store& store, std::optional<std::span<const JobStatus>> statuses, int64_t limit,
                       const std::function<bool(Job&&)>& visit) {
  // Status texts come only from the JobStatus table, so splicing them into
  // the SQL cannot change what it does.
  std::string clause;
  if (statuses) {
    std::string joined;
    for (JobStatus status : *statuses) {
      if (!joined.empty()) joined += ",";
      joined += fmt::format("'{}'", job_status_text(status));
    }
    clause = fmt::format("WHERE status IN ({})", joined);
  }
  std::string sql = fmt::format("SELECT {} FROM jobs {} ORDER BY id DESC LIMIT ?1", JOB_COLUMNS, clause);

  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare(sql));
  TRY(stmt.bind_all(limit));
  while (true) {
    TRY_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    TRY_ASSIGN(Job job, read_job_row(stmt));
    if (!visit(std::move(job))) return {};
  }
}

}  // namespace

Result<std::vector<Job>> query_jobs(Store& store, std::optional<std::span<const JobStatus>> statuses,
                                    int64_t limit) {
  std::vector<Job> jobs;
  TRY(walk_jobs(store, statuses, limit, [&](Job&& job) {
    jobs.push_back(std::move(job));
    return true;
  }));
  return jobs;
}

Result<void> visit_newest_jobs(Store& store, int64_t limit, const std::function<bool(const Job&)>& visit) {
  return walk_jobs(store, std::nullopt, limit, [&](Job&& job) { return visit(job); });
}

Result<bool> is_known_file(Store& store, const FileFacts& facts, const std::filesystem::path& path) {
  TRY_ASSIGN(std::string path_text, stored_path(path));
  // A move in flight to the path: its record is written before the file
  // moves and goes once the job says where the file is, so between the two
  // it is what tells the program's file from a download.
  constexpr std::string_view kMoving =
      "UNION ALL SELECT 1 FROM moves WHERE to_path = ?2 COLLATE NOCASE AND ((?1 IS NOT NULL AND file_id = "
      "?1) "
      "OR (size = ?3 AND modified_ns = ?4))\n";
  auto lock = store.lock();
  Statement stmt;
  if (facts.file_id) {
    // A file with an identity is never matched by path alone: a new file at
    // a finished job's old place is a new document.
    TRY_ASSIGN(stmt, lock->prepare(fmt::format(
                         "SELECT 1 FROM jobs WHERE file_id = ?1\n"
                         "AND NOT (status IN ('review', 'skipped', 'failed', 'rejected', 'undone') AND "
                         "current_path <> ?2 COLLATE NOCASE)\n"
                         "UNION ALL SELECT 1 FROM conversion_files WHERE file_id = ?1\n{}"
                         "LIMIT 1",
                         kMoving)));
  } else {
    TRY_ASSIGN(stmt, lock->prepare(fmt::format(
                         "SELECT 1 FROM jobs WHERE current_path = ?2 COLLATE NOCASE\n"
                         "UNION ALL SELECT 1 FROM conversion_files WHERE path = ?2 COLLATE NOCASE\n{}LIMIT 1",
                         kMoving)));
  }
  TRY(stmt.bind_all(facts.file_id, path_text, facts.size, facts.modified_ns));
  return stmt.step();
}

Result<Job> load_job(Store& store, int64_t id) {
  auto lock = store.lock();
  TRY_ASSIGN(auto stmt, lock->prepare(fmt::format("SELECT {} FROM jobs WHERE id = ?1", JOB_COLUMNS)));
  TRY(stmt.bind_all(id));
  TRY_ASSIGN(bool row, stmt.step());
  if (!row) return AppError::not_found(fmt::format("job {}", id));
  TRY_ASSIGN(Job job, read_job_row(stmt));
  if (job.paths_repaired)
    return AppError::db(
        fmt::format("the path stored for job {} is not valid UTF-8, so its file is left alone", id));
  return job;
}

Result<bool> job_in_progress_at(Store& store, const std::filesystem::path& path) {
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt,
             lock->prepare("SELECT 1 FROM jobs WHERE status IN ('processing', 'renaming') AND "
                           "current_path = ?1 COLLATE NOCASE LIMIT 1"));
  TRY(stmt.bind_all(utf8_lossy(path.native())));
  return stmt.step();
}

Result<int64_t> purge_history(Store& store, uint32_t history_days) {
  if (history_days == 0) return int64_t{0};
  std::string modifier = fmt::format("-{} days", history_days);
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt,
             lock->prepare("DELETE FROM jobs WHERE status NOT IN ('processing','renaming','review')\n"
                           "AND updated_at < strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?1)"));
  TRY(stmt.bind_all(modifier));
  TRY(stmt.run());
  return lock->changes();
}

Result<int64_t> clear_history(Store& store) {
  auto lock = store.lock();
  TRY(lock->exec("DELETE FROM jobs WHERE status NOT IN ('processing','renaming','review')"));
  return lock->changes();
}

}  // namespace tarnel::store
