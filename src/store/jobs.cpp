// Job row creation and updates. Every UPDATE of jobs sets updated_at from
// NOW_SQL, so job times always come from SQLite.
#include "store/jobs.h"

#include <fmt/format.h>

#include <array>

#include "common/utf8.h"
#include "platform/file_identity.h"
#include "store/locked_sql.h"
#include "store/stored_path.h"

namespace tarnel::store {
namespace {

constexpr std::array<std::string_view, 8> kStatusTexts = {"processing", "renaming", "renamed",  "review",
                                                          "skipped",    "failed",   "rejected", "undone"};

// An UPDATE whose "{}" is the new updated_at.
std::string with_now(std::string_view sql) {
  return fmt::format(fmt::runtime(sql), NOW_SQL);
}

// Reasons and labels are display texts that may quote a file name; one that
// is not valid UTF-8 is kept readable rather than refused, so a failure can
// always be recorded.
std::optional<std::string> display_text(const std::optional<std::string>& text) {
  if (!text || is_valid_utf8(*text)) return text;
  return utf8_lossy(*text);
}

// "('a', 'b')" of the status texts, for an IN clause; "(NULL)" matches no
// status when the list is empty.
std::string status_list(std::span<const JobStatus> statuses) {
  if (statuses.empty()) return "(NULL)";
  std::string list = "(";
  for (size_t i = 0; i < statuses.size(); ++i)
    list += fmt::format("{}'{}'", i == 0 ? "" : ", ", job_status_text(statuses[i]));
  return list + ")";
}

// " AND status IN (...)" when a job must still have `expected` for a change
// to apply; nothing when it need not.
std::string status_condition(std::optional<JobStatus> expected) {
  if (!expected) return {};
  const JobStatus from[] = {*expected};
  return fmt::format(" AND status IN {}", status_list(from));
}

std::string compact_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string_view job_status_text(JobStatus status) {
  return kStatusTexts[static_cast<size_t>(status)];
}

JobStatus parse_job_status(std::string_view text) {
  for (size_t i = 0; i < kStatusTexts.size(); ++i)
    if (kStatusTexts[i] == text) return static_cast<JobStatus>(i);
  return JobStatus::Failed;
}

Result<int64_t> insert_job(Store& store, std::optional<int64_t> folder_id, const std::filesystem::path& path,
                           const FileFacts& facts) {
  TRY_ASSIGN(std::string path_text, stored_path(path));
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt,
             lock->prepare("INSERT INTO jobs (folder_id, file_id, original_path, current_path, status, size, "
                           "modified_ns, actor)\n"
                           "VALUES (?1, ?2, ?3, ?3, 'processing', ?4, ?5, tarnel_actor())"));
  TRY(stmt.bind_all(folder_id, facts.file_id, path_text, facts.size, facts.modified_ns));
  TRY(stmt.run());
  const int64_t id = lock->last_insert_rowid();
  // Held before the store lock goes: in this process nobody sees the new
  // job unheld. Only this process's recovery acts on the jobs it makes, so
  // a mark the lock file refused is no reason to fail the job.
  (void)store.hold_job(id);
  return id;
}

Result<void> save_job_analysis(Store& store, int64_t id, JobStatus status, const JobOutcome& outcome) {
  // The proposal is a name and a folder the program may apply later: text
  // that names no file is refused like any other path.
  std::optional<std::string> proposed_name;
  if (outcome.proposed_name) {
    TRY_ASSIGN(std::string name, stored_path(std::filesystem::path(*outcome.proposed_name)));
    proposed_name = std::move(name);
  }
  std::optional<std::string> proposed_dir;
  if (outcome.proposed_dir) {
    TRY_ASSIGN(std::string dir, stored_path(std::filesystem::path(*outcome.proposed_dir)));
    proposed_dir = std::move(dir);
  }
  std::optional<std::string> details;
  if (outcome.details) details = compact_json(*outcome.details);
  return with_job_hold(store, id, status, [&] {
    return run_locked(
        store,
        with_now("UPDATE jobs SET status = ?2, actor = tarnel_actor(), reason = ?3, file_kind = ?4, doc_type "
                 "= ?5, "
                 "confidence = ?6,\n"
                 "details = ?7, proposed_name = ?8, proposed_dir = ?9, updated_at = {} WHERE id = ?1"),
        id, job_status_text(status), display_text(outcome.reason), display_text(outcome.file_kind),
        display_text(outcome.doc_type), outcome.confidence, details, proposed_name, proposed_dir);
  });
}

Result<void> set_job_status(Store& store, int64_t id, JobStatus status,
                            const std::optional<std::string>& reason) {
  return with_job_hold(store, id, status, [&] {
    return run_locked(store,
                      with_now("UPDATE jobs SET status = ?2, actor = tarnel_actor(), reason = ?3, updated_at "
                               "= {} WHERE id = ?1"),
                      id, job_status_text(status), display_text(reason));
  });
}

Result<void> set_job_status_and_path(Store& store, int64_t id, JobStatus status,
                                     const std::filesystem::path& path,
                                     const std::optional<std::string>& reason) {
  TRY_ASSIGN(std::string path_text, stored_path(path));
  return with_job_hold(store, id, status, [&] {
    return run_locked(store,
                      with_now("UPDATE jobs SET status = ?2, actor = tarnel_actor(), current_path = ?3, "
                               "target_path = NULL, reason = ?4,\n"
                               "updated_at = {} WHERE id = ?1"),
                      id, job_status_text(status), path_text, display_text(reason));
  });
}

Result<void> set_job_file_id(Store& store, int64_t id, const std::optional<std::string>& file_id) {
  return run_locked(store, with_now("UPDATE jobs SET file_id = ?2, updated_at = {} WHERE id = ?1"), id,
                    file_id);
}

Result<void> set_job_converting(Store& store, int64_t id, std::string_view format) {
  return with_job_hold(store, id, JobStatus::Renaming, [&] {
    return run_locked(
        store,
        with_now("UPDATE jobs SET status = 'renaming', actor = tarnel_actor(), convert_format = "
                 "?2, target_path = NULL, "
                 "updated_at = {} WHERE "
                 "id = ?1"),
        id, format);
  });
}

Result<void> set_job_target_path(Store& store, int64_t id, const std::filesystem::path& path) {
  TRY_ASSIGN(std::string path_text, stored_path(path));
  return run_locked(store, with_now("UPDATE jobs SET target_path = ?2, updated_at = {} WHERE id = ?1"), id,
                    path_text);
}

Result<void> note_job_second_version(Store& store, int64_t id, const std::filesystem::path& path) {
  TRY_ASSIGN(std::string path_text, stored_path(path));
  return run_locked(
      store,
      with_now("UPDATE jobs SET details = json_set(COALESCE(details, '{{}}'), '$.secondVersion', "
               "?2), updated_at = {} WHERE id = ?1 AND (details IS NULL OR json_valid(details))"),
      id, path_text);
}

namespace {

// A settled status at `path` with the identity of the file there, read under
// the lock, in one statement: a scan never meets the moved file with an
// identity no job records (a move across file systems makes a new file).
// With `expected`, only while the job has that status; true when the row
// changed.
Result<bool> settle_job_at(Store& store, int64_t id, JobStatus status, const std::filesystem::path& path,
                           const std::optional<std::string>& reason, std::optional<JobStatus> expected) {
  TRY_ASSIGN(std::string path_text, stored_path(path));
  const std::string condition = status_condition(expected);
  return with_job_hold(store, id, status, [&]() -> Result<bool> {
    auto lock = store.lock();
    // Read under the lock, so no other store user sees the job renamed with an
    // identity that belongs to some earlier file at that path.
    std::optional<std::string> file_id = platform::file_identity(path);
    TRY_ASSIGN(
        Statement stmt,
        lock->prepare(fmt::format(
            "UPDATE jobs SET status = ?2, actor = tarnel_actor(), current_path = ?3, target_path = NULL, "
            "file_id = ?4, reason = ?5,\n"
            "updated_at = {} WHERE id = ?1{}",
            NOW_SQL, condition)));
    TRY(stmt.bind_all(id, job_status_text(status), path_text, file_id, display_text(reason)));
    TRY(stmt.run());
    return lock->changes() == 1;
  });
}

}  // namespace

Result<void> mark_job_renamed(Store& store, int64_t id, const std::filesystem::path& new_path,
                              const std::optional<std::string>& reason) {
  TRY(settle_job_at(store, id, JobStatus::Renamed, new_path, reason, std::nullopt));
  return {};
}

Result<void> mark_job_undone(Store& store, int64_t id, const std::filesystem::path& path,
                             const std::optional<std::string>& reason) {
  TRY(settle_job_at(store, id, JobStatus::Undone, path, reason, std::nullopt));
  return {};
}

Result<void> mark_job_failed_at(Store& store, int64_t id, const std::filesystem::path& path,
                                const std::string& reason) {
  TRY(settle_job_at(store, id, JobStatus::Failed, path, reason, std::nullopt));
  return {};
}

Result<bool> set_job_status_if(Store& store, int64_t id, JobStatus expected, JobStatus to) {
  if (to == JobStatus::Processing) throw Panic("a claim never sets a job back to processing");
  const JobStatus from[] = {expected};
  return with_job_hold(store, id, to, [&] {
    return run_locked_if(store,
                         fmt::format("UPDATE jobs SET status = ?2, actor = tarnel_actor(), updated_at = {} "
                                     "WHERE id = ?1 AND status IN {}",
                                     NOW_SQL, status_list(from)),
                         id, job_status_text(to));
  });
}

Result<bool> set_job_reason_if(Store& store, int64_t id, JobStatus status, const std::string& reason) {
  const JobStatus from[] = {status};
  return run_locked_if(
      store,
      fmt::format("UPDATE jobs SET reason = ?2, updated_at = {} WHERE id = ?1 AND status IN {}", NOW_SQL,
                  status_list(from)),
      id, display_text(reason));
}

Result<bool> fail_job_if(Store& store, int64_t id, std::span<const JobStatus> from,
                         const std::string& reason) {
  return with_job_hold(store, id, JobStatus::Failed, [&] {
    return run_locked_if(
        store,
        fmt::format("UPDATE jobs SET status = 'failed', actor = tarnel_actor(), reason = ?2, updated_at = {} "
                    "WHERE id = ?1 AND status IN {}",
                    NOW_SQL, status_list(from)),
        id, display_text(reason));
  });
}

Result<bool> reset_job_if(Store& store, int64_t id, std::span<const JobStatus> from, const FileFacts& facts) {
  return with_job_hold(store, id, JobStatus::Processing, [&]() -> Result<bool> {
    auto lock = store.lock();
    Connection& db = lock.connection();
    bool reset = false;
    // One transaction: the other process must never see the job back in
    // "processing" while rows of its forgotten conversion remain.
    TRY(run_in_transaction(db, "BEGIN IMMEDIATE", [&]() -> Result<void> {
      TRY_ASSIGN(
          Statement update,
          db.prepare(fmt::format("UPDATE jobs SET status = 'processing', actor = tarnel_actor(), reason "
                                 "= NULL, proposed_name = NULL, "
                                 "proposed_dir = NULL, target_path = NULL, convert_format = NULL, "
                                 "file_id = ?2, size = ?3, modified_ns = ?4, updated_at = {} "
                                 "WHERE id = ?1 AND status IN {}",
                                 NOW_SQL, status_list(from))));
      TRY(update.bind_all(id, facts.file_id, facts.size, facts.modified_ns));
      TRY(update.run());
      reset = db.changes() == 1;
      if (!reset) return {};
      TRY_ASSIGN(Statement rows, db.prepare("DELETE FROM conversion_files WHERE job_id = ?1"));
      TRY(rows.bind_all(id));
      return rows.run();
    }));
    return reset;
  });
}

Result<bool> mark_job_renamed_if(Store& store, int64_t id, JobStatus expected,
                                 const std::filesystem::path& new_path,
                                 const std::optional<std::string>& reason) {
  return settle_job_at(store, id, JobStatus::Renamed, new_path, reason, expected);
}

Result<bool> mark_job_undone_if(Store& store, int64_t id, JobStatus expected,
                                const std::filesystem::path& path, const std::optional<std::string>& reason) {
  return settle_job_at(store, id, JobStatus::Undone, path, reason, expected);
}

Result<bool> set_job_proposal_if_review(Store& store, int64_t id, const nlohmann::json& details,
                                        const std::filesystem::path& name,
                                        const std::optional<std::filesystem::path>& folder,
                                        const std::optional<std::string>& reason) {
  TRY_ASSIGN(const std::string stored_name, stored_path(name));
  TRY_ASSIGN(const std::optional<std::string> stored_folder, stored_path(folder));
  return run_locked_if(store,
                       with_now("UPDATE jobs SET details = ?2, proposed_name = ?3, proposed_dir = ?4, "
                                "reason = ?5, updated_at = {} WHERE id = ?1 AND status = 'review'"),
                       id, compact_json(details), stored_name, stored_folder, reason);
}

Result<bool> job_held_by_live_actor(Store& store, int64_t id) {
  std::optional<std::string> actor;
  {
    auto lock = store.lock();
    TRY_ASSIGN(Statement stmt, lock->prepare("SELECT actor FROM jobs WHERE id = ?1"));
    TRY(stmt.bind_all(id));
    TRY_ASSIGN(const bool row, stmt.step());
    if (!row) return false;
    TRY_ASSIGN(actor, stmt.column_opt_text(0));
  }
  return store.job_is_held(actor, id);
}

namespace {

// Forgets the job's conversion in one transaction, while it has `expected`
// when given; true when the job row changed.
Result<bool> clear_conversion(Store& store, int64_t id, std::optional<JobStatus> expected) {
  const std::string condition = status_condition(expected);
  auto lock = store.lock();
  Connection& db = lock.connection();
  bool cleared = false;
  // One transaction: another process must never see the conversion's files
  // gone while the job still claims a conversion, nor the reverse. The job
  // is changed first, so a job that moved on keeps its files' rows too.
  TRY(run_in_transaction(db, "BEGIN IMMEDIATE", [&]() -> Result<void> {
    TRY_ASSIGN(Statement clear,
               db.prepare(fmt::format("UPDATE jobs SET convert_format = NULL, target_path = NULL, "
                                      "updated_at = {} WHERE id = ?1{}",
                                      NOW_SQL, condition)));
    TRY(clear.bind_all(id));
    TRY(clear.run());
    cleared = db.changes() == 1;
    if (!cleared && expected) return {};
    TRY_ASSIGN(Statement remove, db.prepare("DELETE FROM conversion_files WHERE job_id = ?1"));
    TRY(remove.bind_all(id));
    return remove.run();
  }));
  return cleared;
}

}  // namespace

Result<void> clear_job_conversion(Store& store, int64_t id) {
  TRY(clear_conversion(store, id, std::nullopt));
  return {};
}

Result<bool> clear_job_conversion_if(Store& store, int64_t id, JobStatus expected) {
  return clear_conversion(store, id, expected);
}

Result<void> delete_job(Store& store, int64_t id) {
  return with_job_hold(store, id, JobStatus::Undone,
                       [&] { return run_locked(store, "DELETE FROM jobs WHERE id = ?1", id); });
}

Result<bool> delete_job_if(Store& store, int64_t id, JobStatus expected) {
  const JobStatus from[] = {expected};
  // A job that is gone is nobody's work.
  return with_job_hold(store, id, JobStatus::Undone, [&] {
    return run_locked_if(
        store, fmt::format("DELETE FROM jobs WHERE id = ?1 AND status IN {}", status_list(from)), id);
  });
}

void emit_activity_changed(Store& store) {
  store.notify_activity();
}

}  // namespace tarnel::store
