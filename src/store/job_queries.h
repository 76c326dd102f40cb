// Reading jobs back: the select list and row reader every reader of jobs
// shares, the newest-first list, the known-file test that keeps the engine
// from processing a file twice, and the purge of old finished history.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "store/jobs.h"
#include "store/sqlite.h"
#include "store/store.h"

namespace tarnel::store {

// The 19 columns of jobs, then the path of the job's first kept original and
// the counts of its conversion's outputs and originals: 22 columns.
inline constexpr std::string_view JOB_COLUMNS =
    "id, folder_id, file_id, original_path, current_path, target_path, proposed_name, status, reason, "
    "file_kind, doc_type, confidence, details, size, modified_ns, created_at, updated_at, proposed_dir, "
    "convert_format, (SELECT c.path FROM conversion_files c WHERE c.job_id = jobs.id AND c.role = 'original' "
    "ORDER BY c.id LIMIT 1), (SELECT COUNT(*) FROM conversion_files c WHERE c.job_id = jobs.id AND c.role = "
    "'output'), (SELECT COUNT(*) FROM conversion_files c WHERE c.job_id = jobs.id AND c.role = 'original')";

struct Job {
  int64_t id = 0;
  std::optional<int64_t> folder_id;
  std::optional<std::string> file_id;
  std::string original_path;
  std::string current_path;
  std::string original_name;  // last component of original_path
  std::string current_name;   // last component of current_path
  std::optional<std::string> target_path;
  std::optional<std::string> proposed_name;
  JobStatus status = JobStatus::Failed;
  std::optional<std::string> reason;
  std::optional<std::string> file_kind;
  std::optional<std::string> doc_type;
  std::optional<double> confidence;
  std::optional<nlohmann::json> details;  // absent when NULL or not JSON
  std::optional<int64_t> size;
  std::optional<int64_t> modified_ns;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> proposed_dir;
  std::optional<std::string> convert_format;
  std::optional<std::string> converted_from;  // where the conversion's first original is now
  int64_t outputs = 0;
  int64_t originals = 0;
  // A path or name above (original, current, target, proposed name and
  // folder, converted_from) was not valid UTF-8 (another writer stored it)
  // and reads with U+FFFD in place of the bad bytes. Such a path is good for
  // showing only: it names some other file or none, so nothing may open,
  // move, copy or delete a file by it.
  bool paths_repaired = false;
};

// The last component of a stored path, trailing separators ignored; the
// whole text when there is none (the root) or it is "..".
std::string path_name(std::string_view path);

// One row of a query whose select list is JOB_COLUMNS. A value of the wrong
// storage class, or NULL where the member is not optional, fails the row.
// Text that is not valid UTF-8 does not: it reads with U+FFFD, so one row
// another writer damaged never hides the others from a list, and a damaged
// path sets paths_repaired.
Result<Job> read_job_row(const Statement& row);

// Newest first (highest id first), at most `limit`; with `statuses`, only
// jobs in one of them (an empty list matches none). Pass
// std::numeric_limits<int64_t>::max() for every job. A walk that acts on
// the files passes over the jobs with paths_repaired.
Result<std::vector<Job>> query_jobs(Store& store, std::optional<std::span<const JobStatus>> statuses,
                                    int64_t limit);

// The newest jobs, as query_jobs reads them without a status filter, handed
// to `visit` one at a time as they are read, until `limit` jobs were read or
// `visit` returns false. `visit` runs while the store is locked and must not
// use the store; an error of reading a row ends the walk with that error.
Result<void> visit_newest_jobs(Store& store, int64_t limit, const std::function<bool(const Job&)>& visit);

// The job with `id`, or AppError::NotFound "job {id}". The read of one job
// by the job actions, the commands and the connector before they act on
// its file: a job with paths_repaired is refused with an AppError::Db, so
// no undo, move or conversion ever follows a repaired path to some other
// file.
Result<Job> load_job(Store& store, int64_t id);

// Whether the file at `path`, as `facts` describe it, is the program's own
// rather than a new document: with an identity, a job of that identity that
// is processing, renaming or renamed anywhere, or in any other status still
// at `path` (ASCII case ignored), or a conversion's file of that identity;
// without one, a job now at `path` or a conversion's file there. Either way
// also a file that a recorded move (a rename, an original set aside, an
// undo's put-back, whichever process makes it) is bringing to `path`: the
// same file, or its copy across file systems, which has the source's size
// and modification time from its first byte under that name.
Result<bool> is_known_file(Store& store, const FileFacts& facts, const std::filesystem::path& path);

// Whether a job is working on the file at `path` (processing or renaming
// there, ASCII case ignored). A path that is not valid UTF-8 is compared by
// its text with replacement characters.
Result<bool> job_in_progress_at(Store& store, const std::filesystem::path& path);

// Deletes finished jobs (all but processing, renaming, review) last changed
// more than `history_days` days ago; 0 keeps everything. Returns the number
// of jobs deleted.
Result<int64_t> purge_history(Store& store, uint32_t history_days);

// Deletes every finished job (all but processing, renaming, review), in one
// statement; their conversion records go with them. Returns how many.
Result<int64_t> clear_history(Store& store);

}  // namespace tarnel::store
