// A small RAII binding over the SQLite C interface: a connection, prepared
// statements bound by position, and column readers that refuse a value of
// the wrong storage class instead of converting it. Every failure is an
// AppError::Db carrying SQLite's own message where SQLite produced one.
//
// Nothing here locks: a Connection is opened without SQLite's own mutex and
// the Store (store.h) serialises its use.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnel::store {

class Statement;

class Connection {
 public:
  // Opens `path` (UTF-8) with the given sqlite3_open_v2 flags, its files
  // through the recording VFS (failed_calls.h), so that a failure is
  // classed by what the system refused during the call that failed. The
  // handle is closed again when opening fails.
  static Result<Connection> open(const std::string& path, int flags);

  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool is_open() const { return db_ != nullptr; }

  // Runs a batch of statements separated by semicolons; rows are discarded.
  Result<void> exec(std::string_view sql);
  // Compiles one statement. Text after the first statement is refused, so a
  // statement never silently loses a second half.
  Result<Statement> prepare(std::string_view sql);

  Result<void> set_busy_timeout(int milliseconds);
  int64_t last_insert_rowid() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  int64_t changes() const;
  // True while an explicit transaction is open (autocommit is off).
  bool in_transaction() const;

  // The connection's current error as an AppError::Db.
  AppError last_error() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// The storage class of a column value, as SQLite reports it.
enum class StorageClass { Integer, Real, Text, Blob, Null };
std::string_view storage_class_name(StorageClass c);

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)), db_(std::exchange(other.db_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binding: `index` is the 1-based parameter position (?1 is 1).
  Result<void> bind_int64(int index, int64_t value);
  Result<void> bind_double(int index, double value);
  Result<void> bind_text(int index, std::string_view value);
  Result<void> bind_null(int index);

  template <std::integral T>
  Result<void> bind(int index, T value) {
    return bind_int64(index, static_cast<int64_t>(value));
  }
  template <std::floating_point T>
  Result<void> bind(int index, T value) {
    return bind_double(index, static_cast<double>(value));
  }
  Result<void> bind(int index, std::string_view value) { return bind_text(index, value); }
  Result<void> bind(int index, const std::string& value) { return bind_text(index, value); }
  Result<void> bind(int index, const char* value) { return bind_text(index, value); }
  Result<void> bind(int index, std::nullopt_t) { return bind_null(index); }
  template <class T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  }

  // Binds every parameter, ?1 first, and checks that the statement has
  // exactly that many parameters: a mismatch is a bug in the statement text
  // and is reported before anything runs.
  template <class... Args>
  Result<void> bind_all(const Args&... args) {
    TRY(check_parameter_count(static_cast<int>(sizeof...(Args))));
    int index = 0;
    Result<void> result;
    ((result.ok() ? (void)(result = bind(++index, args)) : (void)0), ...);
    return result;
  }

  // One step: true when a row is available, false when the statement is done.
  Result<bool> step();
  // Steps until the statement is done, discarding any rows.
  Result<void> run();
  // Makes the statement ready to run again; bindings stay.
  void reset();
  int parameter_count() const;
  int column_count() const;
  std::string column_name(int index) const;

  // Column readers for the current row. Each refuses a value of another
  // storage class than its type; the optional forms also take NULL. Text
  // must be valid UTF-8.
  StorageClass column_type(int index) const;
  Result<int64_t> column_int64(int index) const;
  Result<std::optional<int64_t>> column_opt_int64(int index) const;
  // Takes REAL and also INTEGER, yielded as a floating-point number.
  Result<double> column_double(int index) const;
  Result<std::optional<double>> column_opt_double(int index) const;
  Result<std::string> column_text(int index) const;
  Result<std::optional<std::string>> column_opt_text(int index) const;
  // Text as another writer may have left it: bytes that are not valid UTF-8
  // read as U+FFFD (utf8_lossy) instead of failing the row, and `repaired`
  // is set when that happened (it is never cleared). Every other storage
  // class is refused as column_text refuses it.
  Result<std::string> column_text_lossy(int index, bool& repaired) const;
  Result<std::optional<std::string>> column_opt_text_lossy(int index, bool& repaired) const;

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  Result<void> check_bind(int rc) const;
  Result<void> check_parameter_count(int given) const;
  AppError type_error(int index, std::string_view expected) const;
  // A TEXT value's bytes as stored, unchecked.
  Result<std::string> column_bytes(int index) const;
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

// Runs `body` (returning Result<void>) between `begin` ("BEGIN IMMEDIATE",
// "BEGIN DEFERRED") and "COMMIT". On a failure, or an exception thrown by
// the body, it rolls back while SQLite still has the transaction open (some
// errors end it by themselves) and passes the first error on, so the
// connection is never left inside a transaction for its next user.
template <class F>
Result<void> run_in_transaction(Connection& db, std::string_view begin, F&& body) {
  TRY(db.exec(begin));
  Result<void> result;
  try {
    result = body();
    if (result.ok()) result = db.exec("COMMIT");
  } catch (...) {
    if (db.in_transaction()) (void)db.exec("ROLLBACK");
    throw;
  }
  if (!result.ok() && db.in_transaction()) (void)db.exec("ROLLBACK");
  return result;
}

}  // namespace tarnel::store
