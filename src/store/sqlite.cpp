// The SQLite binding: handles, binding, stepping and strict column reads.
#include "store/sqlite.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "common/utf8.h"
#include "store/failed_calls.h"

namespace tarnel::store {
namespace {

// Whether the failure `rc` (or, with SQLITE_ERROR, the connection's last
// one) is a disk without room: SQLite answers SQLITE_FULL for a write the
// system refused with ENOSPC, but an I/O error of a journal, a file it could
// not create or a sync that failed (a commit) says only that: the errno
// SQLite keeps is the thread's at the time it reported the error, and a
// file's own stays from its last failure until its next. What the system
// refused during the call that failed is noted where it refused it
// (`calls`).
bool out_of_room(sqlite3* db, int rc, const FailedCalls& calls) {
  if (db && (rc & 0xff) == SQLITE_ERROR) rc = sqlite3_extended_errcode(db);
  if ((rc & 0xff) == SQLITE_FULL) return true;
  if ((rc & 0xff) != SQLITE_IOERR && (rc & 0xff) != SQLITE_CANTOPEN) return false;
  return calls.ran_out_of_room();
}

// `error` for the failure `rc`, naming the conditions that pass as its cause:
// a disk without room, a lock another connection held past the busy timeout.
AppError with_cause_of(AppError error, sqlite3* db, int rc, const FailedCalls& calls) {
  if (out_of_room(db, rc, calls)) return std::move(error).with_cause(AppError::Cause::DiskFull);
  if (db && (rc & 0xff) == SQLITE_ERROR) rc = sqlite3_extended_errcode(db);
  if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
    return std::move(error).with_cause(AppError::Cause::DatabaseBusy);
  return error;
}

// SQLite's message for the connection's last failure, or the generic text of
// `rc` when there is no connection to ask. `calls` marks the start of the
// call that failed; a failure of a call that touches no file needs none.
AppError sqlite_error(sqlite3* db, int rc, const FailedCalls& calls = FailedCalls()) {
  if (db) return with_cause_of(AppError::db(sqlite3_errmsg(db)), db, rc, calls);
  return with_cause_of(AppError::db(sqlite3_errstr(rc)), db, rc, calls);
}

// Makes sure that a commit whose sync failed is not applied later: its
// frames stay in the WAL past the end SQLite counts, and an open that finds
// the WAL without its index (the next start after this process ended)
// replays them, so the write said to have failed would be done after all.
// The next commit writes its frames from that same end, over the failed
// ones, which then no longer follow a valid frame. This commit rewrites the
// schema number as it is, which writes a page and changes nothing else.
// True once it is committed; false when it failed too, or when a
// transaction is still open (the caller's to end).
bool overwrite_failed_frames(sqlite3* db) {
  if (!sqlite3_get_autocommit(db)) return false;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  sqlite3_stmt* stmt = nullptr;
  bool read = false;
  int64_t version = 0;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    version = sqlite3_column_int64(stmt, 0);
    read = true;
  }
  sqlite3_finalize(stmt);
  const std::string rewrite = fmt::format("PRAGMA user_version = {}", version);
  if (read && sqlite3_exec(db, rewrite.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
    return true;
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

// `error` of a call during which a sync failed: its write is known not to
// be done once the failed frames are overwritten, and is said to be of
// unknown outcome when they could not be.
AppError settled(sqlite3* db, AppError error, const FailedCalls& calls) {
  if (!db || !calls.sync_failed()) return error;
  if (overwrite_failed_frames(db)) return error;
  return std::move(error).with_outcome_unknown();
}

}  // namespace

// ---- Connection ----

Result<Connection> Connection::open(const std::string& path, int flags) {
  const char* vfs = recording_vfs_name();
  if (!vfs) return AppError::db("no file layer of SQLite to open the database with");
  sqlite3* db = nullptr;
  const FailedCalls calls;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
  if (rc != SQLITE_OK) {
    AppError error = sqlite_error(db, rc, calls);
    sqlite3_close(db);  // SQLite hands out a handle even when opening fails
    return error;
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::~Connection() {
  // Statements are finalized by their owners; close_v2 defers the close
  // until the last one is gone instead of failing.
  if (db_) sqlite3_close_v2(db_);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Result<void> Connection::exec(std::string_view sql) {
  if (!db_) return AppError::db("the database connection is closed");
  std::string text(sql);
  char* message = nullptr;
  const FailedCalls calls;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    AppError error =
        message ? with_cause_of(AppError::db(message), db_, rc, calls) : sqlite_error(db_, rc, calls);
    sqlite3_free(message);
    return settled(db_, std::move(error), calls);
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  if (!db_) return AppError::db("the database connection is closed");
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const FailedCalls calls;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return sqlite_error(db_, rc, calls);
  if (!stmt) return AppError::db("the statement text holds no statement");
  Statement statement(stmt, db_);
  for (const char* p = tail; p < sql.data() + sql.size(); ++p) {
    if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t' && *p != ';')
      return AppError::db("the statement text holds more than one statement");
  }
  return statement;
}

Result<void> Connection::set_busy_timeout(int milliseconds) {
  int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return sqlite_error(db_, rc);
  return {};
}

int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}
int64_t Connection::changes() const {
  return sqlite3_changes64(db_);
}
bool Connection::in_transaction() const {
  return db_ && sqlite3_get_autocommit(db_) == 0;
}
AppError Connection::last_error() const {
  return sqlite_error(db_, SQLITE_ERROR);
}

// ---- Statement ----

std::string_view storage_class_name(StorageClass c) {
  switch (c) {
    case StorageClass::Integer:
      return "INTEGER";
    case StorageClass::Real:
      return "REAL";
    case StorageClass::Text:
      return "TEXT";
    case StorageClass::Blob:
      return "BLOB";
    case StorageClass::Null:
      return "NULL";
  }
  return "?";
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Result<void> Statement::check_bind(int rc) const {
  if (rc != SQLITE_OK) return sqlite_error(db_, rc);
  return {};
}

Result<void> Statement::check_parameter_count(int given) const {
  int wanted = parameter_count();
  if (given != wanted)
    return AppError::db(fmt::format("the statement takes {} parameters but {} were given", wanted, given));
  return {};
}

Result<void> Statement::bind_int64(int index, int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<void> Statement::bind_double(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Result<void> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT: SQLite copies the text, so the caller's buffer may go.
  return check_bind(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_null(int index) {
  return check_bind(sqlite3_bind_null(stmt_, index));
}

Result<bool> Statement::step() {
  const FailedCalls calls;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // With sqlite3_prepare_v2 the step's own code carries the error and the
  // connection's message describes it.
  return settled(db_, sqlite_error(db_, rc, calls), calls);
}

Result<void> Statement::run() {
  while (true) {
    TRY_ASSIGN(bool row, step());
    if (!row) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
}
int Statement::parameter_count() const {
  return sqlite3_bind_parameter_count(stmt_);
}
int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

StorageClass Statement::column_type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return StorageClass::Integer;
    case SQLITE_FLOAT:
      return StorageClass::Real;
    case SQLITE_TEXT:
      return StorageClass::Text;
    case SQLITE_BLOB:
      return StorageClass::Blob;
    default:
      return StorageClass::Null;
  }
}

AppError Statement::type_error(int index, std::string_view expected) const {
  if (index < 0 || index >= column_count())
    return AppError::db(fmt::format("column index {} is out of range", index));
  return AppError::db(fmt::format("column {} ({}) holds {} where {} was expected", index, column_name(index),
                                  storage_class_name(column_type(index)), expected));
}

Result<int64_t> Statement::column_int64(int index) const {
  if (index < 0 || index >= column_count() || column_type(index) != StorageClass::Integer)
    return type_error(index, "INTEGER");
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::optional<int64_t>> Statement::column_opt_int64(int index) const {
  if (index >= 0 && index < column_count() && column_type(index) == StorageClass::Null)
    return std::optional<int64_t>();
  TRY_ASSIGN(int64_t value, column_int64(index));
  return std::optional<int64_t>(value);
}

Result<double> Statement::column_double(int index) const {
  if (index < 0 || index >= column_count()) return type_error(index, "REAL");
  StorageClass c = column_type(index);
  if (c != StorageClass::Real && c != StorageClass::Integer) return type_error(index, "REAL");
  return sqlite3_column_double(stmt_, index);
}

Result<std::optional<double>> Statement::column_opt_double(int index) const {
  if (index >= 0 && index < column_count() && column_type(index) == StorageClass::Null)
    return std::optional<double>();
  TRY_ASSIGN(double value, column_double(index));
  return std::optional<double>(value);
}

Result<std::string> Statement::column_bytes(int index) const {
  if (index < 0 || index >= column_count() || column_type(index) != StorageClass::Text)
    return type_error(index, "TEXT");
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  int size = sqlite3_column_bytes(stmt_, index);
  return std::string(data ? data : "", data ? static_cast<size_t>(size) : 0);
}

Result<std::string> Statement::column_text(int index) const {
  TRY_ASSIGN(std::string text, column_bytes(index));
  if (!is_valid_utf8(text))
    return AppError::db(
        fmt::format("column {} ({}) holds text that is not valid UTF-8", index, column_name(index)));
  return text;
}

Result<std::optional<std::string>> Statement::column_opt_text(int index) const {
  if (index >= 0 && index < column_count() && column_type(index) == StorageClass::Null)
    return std::optional<std::string>();
  TRY_ASSIGN(std::string value, column_text(index));
  return std::optional<std::string>(std::move(value));
}

Result<std::string> Statement::column_text_lossy(int index, bool& repaired) const {
  TRY_ASSIGN(std::string text, column_bytes(index));
  if (is_valid_utf8(text)) return text;
  repaired = true;
  return utf8_lossy(text);
}

Result<std::optional<std::string>> Statement::column_opt_text_lossy(int index, bool& repaired) const {
  if (index >= 0 && index < column_count() && column_type(index) == StorageClass::Null)
    return std::optional<std::string>();
  TRY_ASSIGN(std::string value, column_text_lossy(index, repaired));
  return std::optional<std::string>(std::move(value));
}

}  // namespace tarnel::store
