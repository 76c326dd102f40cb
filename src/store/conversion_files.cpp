// Conversion-file rows and the identity check used to follow them.
#include "store/conversion_files.h"

#include <system_error>

#include <fmt/format.h>

#include "platform/file_identity.h"
#include "store/locked_sql.h"
#include "store/sqlite.h"
#include "store/stored_path.h"

namespace tarnel::store {
namespace {

// Writes, changes, deletes and lists conversion_files rows, and tells whether a file on disk still
// has the identity a row recorded. Writers that take a path turn it into stored text before they
// take the store's lock, so a refused path returns its error without reaching the database. The
// plain writers run one statement, while the `_if` forms build the job_has condition into that
// statement, so the job's status can't change between check and write. Rows come back through
// list_conversion_files, which hands each one to this reader; columns 0 to 4 here must follow the
// order of its SELECT.
Result<ConversionFile> read_conversion_file_row(const Statement& row) {
  ConversionFile file;
  TRY_ASSIGN(file.id, row.column_int64(0));
  TRY_ASSIGN(std::string role, row.column_text(1));
  file.role = parse_conversion_role(role);
  TRY_ASSIGN(file.path, row.column_text(2));
  TRY_ASSIGN(file.file_id, row.column_opt_text(3));
  TRY_ASSIGN(file.home, row.column_opt_text(4));
  return file;
}

// "AND" the condition that the job `job` (a column or a parameter) has
// `status`; the status text comes from the JobStatus table only.
std::string job_has(std::string_view job, JobStatus status) {
  // Both values become part of the SQL text rather than bound parameters, so `job` must be an
  // expression written in the code. With "?1" the condition reuses the caller's first parameter;
  // with "conversion_files.job_id" it looks up the job of the row being changed. The leading AND
  // needs a condition before it in the caller's statement.
  return fmt::format("AND EXISTS (SELECT 1 FROM jobs WHERE jobs.id = {} AND jobs.status = '{}')", job,
                     job_status_text(status));
}

}  // namespace

// Must stay the inverse of parse_conversion_role: a third role added to the enum alone would be
// stored as "original" and read back as an Original.
std::string_view conversion_role_text(ConversionRole role) {
  return role == ConversionRole::Output ? "output" : "original";
}

ConversionRole parse_conversion_role(std::string_view text) {
  return text == "output" ? ConversionRole::Output : ConversionRole::Original;
}

Result<int64_t> insert_conversion_file(Store& store, int64_t job_id, ConversionRole role,
                                       const std::filesystem::path& path,
                                       const std::optional<std::string>& file_id,
                                       const std::optional<std::filesystem::path>& home) {
  TRY_ASSIGN(std::string path_text, stored_path(path));
  TRY_ASSIGN(std::optional<std::string> home_text, stored_path(home));
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare("INSERT INTO conversion_files (job_id, role, path, file_id, home) "
                                           "VALUES (?1, ?2, ?3, ?4, ?5)"));
  TRY(stmt.bind_all(job_id, conversion_role_text(role), path_text, file_id, home_text));
  TRY(stmt.run());
  // The last rowid belongs to the connection, not to the statement, so it is read before the lock
  // is released and another insert can replace it.
  return lock->last_insert_rowid();
}

// Leaves file_id as it was, so the recorded identity must still hold for the file at the new path.
// An id without a row changes nothing and still returns success, as the number of changed rows is
// not looked at.
Result<void> set_conversion_file_path(Store& store, int64_t id, const std::filesystem::path& path) {
  TRY_ASSIGN(std::string path_text, stored_path(path));
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare("UPDATE conversion_files SET path = ?2 WHERE id = ?1"));
  TRY(stmt.bind_all(id, path_text));
  return stmt.run();
}

// With an empty `file_id` the row no longer pins a particular file: file_identity_matches then
// accepts whatever exists at the path.
Result<void> set_conversion_file_id(Store& store, int64_t id, const std::optional<std::string>& file_id) {
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare("UPDATE conversion_files SET file_id = ?2 WHERE id = ?1"));
  TRY(stmt.bind_all(id, file_id));
  return stmt.run();
}

Result<void> delete_conversion_file(Store& store, int64_t id) {
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare("DELETE FROM conversion_files WHERE id = ?1"));
  TRY(stmt.bind_all(id));
  return stmt.run();
}

Result<bool> insert_conversion_file_if(Store& store, int64_t job_id, JobStatus job_status,
                                       ConversionRole role, const std::filesystem::path& path,
                                       const std::optional<std::string>& file_id,
                                       const std::optional<std::filesystem::path>& home) {
  TRY_ASSIGN(std::string path_text, stored_path(path));
  TRY_ASSIGN(std::optional<std::string> home_text, stored_path(home));
  // The values come from a SELECT because VALUES takes no WHERE; the constant 1 gives the AND of
  // job_has something to attach to. ?1 serves twice, as the new row's job_id and as the job looked
  // up. If that job is missing or has another status, the SELECT yields no row and nothing is
  // inserted.
  return run_locked_if(store,
                       fmt::format("INSERT INTO conversion_files (job_id, role, path, file_id, home) "
                                   "SELECT ?1, ?2, ?3, ?4, ?5 WHERE 1 {}",
                                   job_has("?1", job_status)),
                       job_id, conversion_role_text(role), path_text, file_id, home_text);
}

Result<bool> set_conversion_file_path_if(Store& store, int64_t id, JobStatus job_status,
                                         const std::filesystem::path& path) {
  TRY_ASSIGN(std::string path_text, stored_path(path));
  auto lock = store.lock();
  // Read under the lock, so no other store user sees the row at its path
  // with an identity of another file.
  const std::optional<std::string> file_id = platform::file_identity(path);
  TRY_ASSIGN(Statement stmt, lock->prepare(fmt::format("UPDATE conversion_files SET path = ?2, file_id = ?3 "
                                                       "WHERE id = ?1 {}",
                                                       job_has("conversion_files.job_id", job_status))));
  // The identity is written even when it is empty, so the one recorded for the file at the old
  // path never stays beside the new path.
  TRY(stmt.bind_all(id, path_text, file_id));
  TRY(stmt.run());
  // Zero changed rows means that the row is gone or that its job has another status; the caller
  // can't tell which from the false.
  return lock->changes() == 1;
}

Result<bool> delete_conversion_file_if(Store& store, int64_t id, JobStatus job_status) {
  return run_locked_if(store,
                       fmt::format("DELETE FROM conversion_files WHERE id = ?1 {}",
                                   job_has("conversion_files.job_id", job_status)),
                       id);
}

Result<std::vector<ConversionFile>> list_conversion_files(Store& store, int64_t job_id) {
  auto lock = store.lock();
  TRY_ASSIGN(Statement stmt, lock->prepare("SELECT id, role, path, file_id, home FROM conversion_files WHERE "
                                           "job_id = ?1 ORDER BY id"));
  TRY(stmt.bind_all(job_id));
  std::vector<ConversionFile> files;
  while (true) {
    TRY_ASSIGN(bool row, stmt.step());
    if (!row) break;
    // One row that can't be read fails the whole list, so the caller never gets only part of a
    // job's files as if it were all of them.
    TRY_ASSIGN(ConversionFile file, read_conversion_file_row(stmt));
    files.push_back(std::move(file));
  }
  return files;
}

bool file_identity_matches(const std::filesystem::path& path, const std::optional<std::string>& recorded) {
  std::error_code ec;
  // Follows links, so a link whose target is gone counts as missing. The error_code form reports a
  // failure in `ec` instead of throwing.
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return false;
  if (!recorded) return true;
  // The file can vanish after the check above; an identity that can't be read then counts as no
  // match.
  std::optional<std::string> now = platform::file_identity(path);
  return now && *now == *recorded;
}

}  // namespace tarnel::store
