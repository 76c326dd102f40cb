// The moves table: one row per job with a move recorded, written here only
// (the schema's migration aside). The row goes with
// the job (foreign key) and, through the trigger of the schema, as soon as
// the job's status leaves "renaming", so no settled job keeps a move that
// the recovery would act on.
#include "store/moves.h"

#include <fmt/format.h>

#include "platform/file_identity.h"
#include "store/locked_sql.h"
#include "store/stored_path.h"

namespace tarnel::store {
namespace {

constexpr std::string_view kPurposeTexts[] = {"rename", "original", "undo"};

std::string_view purpose_text(MovePurpose purpose) {
  return kPurposeTexts[static_cast<size_t>(purpose)];
}

// Only the exact texts read as a purpose; anything else is none, and the
// recovery then treats the job as it would without a record.
std::optional<MovePurpose> parse_purpose(std::string_view text) {
  for (size_t i = 0; i < std::size(kPurposeTexts); ++i)
    if (kPurposeTexts[i] == text) return static_cast<MovePurpose>(i);
  return std::nullopt;
}

// The one statement that writes a move's record. An undo's moves keep the
// record's purpose: the recovery must know that the whole undo was cut off,
// not only this one move.
constexpr std::string_view kWriteMove =
    "INSERT INTO moves (job_id, purpose, from_path, to_path, conversion_file, file_id, size, "
    "modified_ns) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)\n"
    "ON CONFLICT (job_id) DO UPDATE SET purpose = CASE WHEN purpose = 'undo' THEN 'undo' "
    "ELSE excluded.purpose END, from_path = excluded.from_path, to_path = excluded.to_path, "
    "conversion_file = excluded.conversion_file, file_id = excluded.file_id, "
    "size = excluded.size, modified_ns = excluded.modified_ns";

constexpr std::string_view kEndMove =
    "UPDATE moves SET from_path = NULL, to_path = NULL, conversion_file = NULL WHERE job_id = ?1";

}  // namespace

Result<void> record_move(Store& store, int64_t job_id, MovePurpose purpose, const std::filesystem::path& from,
                         const std::filesystem::path& to, std::optional<int64_t> conversion_file,
                         const FileFacts& source) {
  TRY_ASSIGN(const std::string from_text, stored_path(from));
  TRY_ASSIGN(const std::string to_text, stored_path(to));
  return run_locked(store, std::string(kWriteMove), job_id, purpose_text(purpose), from_text, to_text,
                    conversion_file, source.file_id, source.size, source.modified_ns);
}

Result<void> set_job_renaming_to(Store& store, int64_t id, const std::filesystem::path& source,
                                 const std::filesystem::path& target, const FileFacts& facts) {
  TRY_ASSIGN(const std::string source_text, stored_path(source));
  TRY_ASSIGN(const std::string target_text, stored_path(target));
  return with_job_hold(store, id, JobStatus::Renaming, [&]() -> Result<void> {
    auto lock = store.lock();
    Connection& db = lock.connection();
    // One transaction: the recovery must never find the target without the
    // move that leads there, nor the reverse.
    return run_in_transaction(db, "BEGIN IMMEDIATE", [&]() -> Result<void> {
      TRY_ASSIGN(Statement intent, db.prepare(fmt::format("UPDATE jobs SET status = 'renaming', actor = "
                                                          "tarnel_actor(), target_path = ?2, updated_at = {} "
                                                          "WHERE id = ?1",
                                                          NOW_SQL)));
      TRY(intent.bind_all(id, target_text));
      TRY(intent.run());
      if (db.changes() != 1) return {};
      TRY_ASSIGN(Statement move, db.prepare(std::string(kWriteMove)));
      TRY(move.bind_all(id, purpose_text(MovePurpose::Rename), source_text, target_text, std::nullopt,
                        facts.file_id, facts.size, facts.modified_ns));
      return move.run();
    });
  });
}

Result<void> clear_job_target_path(Store& store, int64_t id) {
  auto lock = store.lock();
  Connection& db = lock.connection();
  return run_in_transaction(db, "BEGIN IMMEDIATE", [&]() -> Result<void> {
    TRY_ASSIGN(Statement clear,
               db.prepare(fmt::format("UPDATE jobs SET target_path = NULL, updated_at = {} WHERE id = ?1",
                                      NOW_SQL)));
    TRY(clear.bind_all(id));
    TRY(clear.run());
    TRY_ASSIGN(Statement forget, db.prepare("DELETE FROM moves WHERE job_id = ?1 AND purpose = 'rename'"));
    TRY(forget.bind_all(id));
    return forget.run();
  });
}

Result<void> end_move(Store& store, int64_t job_id) {
  return run_locked(store, std::string(kEndMove), job_id);
}

Result<bool> end_move_if(Store& store, int64_t job_id, JobStatus job_status) {
  return run_locked_if(store,
                       fmt::format("{} AND (SELECT status FROM jobs WHERE id = ?1) = '{}'", kEndMove,
                                   job_status_text(job_status)),
                       job_id);
}

Result<bool> end_move_stayed_if(Store& store, int64_t job_id, JobStatus job_status,
                                const std::filesystem::path& path) {
  TRY_ASSIGN(const std::string path_text, stored_path(path));
  auto lock = store.lock();
  Connection& db = lock.connection();
  // Read under the lock, so no other store user sees the path with the
  // identity of some earlier file there.
  const std::optional<std::string> file_id = platform::file_identity(path);
  bool ended = false;
  TRY(run_in_transaction(db, "BEGIN IMMEDIATE", [&]() -> Result<void> {
    TRY_ASSIGN(Statement job, db.prepare(fmt::format("UPDATE jobs SET current_path = ?3, file_id = ?4, "
                                                     "target_path = NULL, updated_at = {} WHERE id = ?1 AND "
                                                     "status = ?2",
                                                     NOW_SQL)));
    TRY(job.bind_all(job_id, job_status_text(job_status), path_text, file_id));
    TRY(job.run());
    ended = db.changes() == 1;
    if (!ended) return {};
    TRY_ASSIGN(Statement move, db.prepare(std::string(kEndMove)));
    TRY(move.bind_all(job_id));
    return move.run();
  }));
  return ended;
}

Result<std::optional<MoveRecord>> find_move(Store& store, int64_t job_id) {
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare("SELECT purpose, from_path, to_path, conversion_file, file_id, "
                                           "size, modified_ns FROM moves WHERE job_id = ?1"));
  TRY(stmt.bind_all(job_id));
  TRY_ASSIGN(const bool row, stmt.step());
  if (!row) return std::optional<MoveRecord>();
  TRY_ASSIGN(const std::string purpose, stmt.column_text(0));
  const auto parsed = parse_purpose(purpose);
  if (!parsed) return std::optional<MoveRecord>();
  MoveRecord move;
  move.purpose = *parsed;
  TRY_ASSIGN(move.from, stmt.column_opt_text(1));
  TRY_ASSIGN(move.to, stmt.column_opt_text(2));
  // A move is in flight only with both ends.
  if (!move.from || !move.to) {
    move.from.reset();
    move.to.reset();
  }
  TRY_ASSIGN(move.conversion_file, stmt.column_opt_int64(3));
  TRY_ASSIGN(move.source.file_id, stmt.column_opt_text(4));
  TRY_ASSIGN(const auto size, stmt.column_opt_int64(5));
  TRY_ASSIGN(const auto modified, stmt.column_opt_int64(6));
  move.source.size = size.value_or(-1);
  move.source.modified_ns = modified.value_or(-1);
  return std::optional<MoveRecord>(std::move(move));
}

Result<bool> claim_job_for_undo(Store& store, int64_t job_id) {
  return with_job_hold(store, job_id, JobStatus::Renaming, [&]() -> Result<bool> {
    auto lock = store.lock();
    Connection& db = lock.connection();
    bool claimed = false;
    TRY(run_in_transaction(db, "BEGIN IMMEDIATE", [&]() -> Result<void> {
      TRY_ASSIGN(Statement claim, db.prepare(fmt::format("UPDATE jobs SET status = 'renaming', actor = "
                                                         "tarnel_actor(), updated_at = {} WHERE id = ?1 AND "
                                                         "status = 'renamed'",
                                                         NOW_SQL)));
      TRY(claim.bind_all(job_id));
      TRY(claim.run());
      claimed = db.changes() == 1;
      if (!claimed) return {};
      TRY_ASSIGN(Statement record,
                 db.prepare("INSERT OR REPLACE INTO moves (job_id, purpose) VALUES (?1, 'undo')"));
      TRY(record.bind_all(job_id));
      return record.run();
    }));
    return claimed;
  });
}

}  // namespace tarnel::store
