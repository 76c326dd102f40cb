// Opening the database: connection settings, user_version and the schema
// steps, each committed together with its version number.
#include "store/store.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <exception>
#include <system_error>

#include "common/log.h"
#include "common/utf8.h"
#include "platform/dirs.h"
#include "platform/os_error.h"

namespace tarnel::store {

const std::array<std::string_view, 9> MIGRATIONS = {
    // 1: settings and watched folders.
    "CREATE TABLE settings (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE watched_folders (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  path TEXT NOT NULL UNIQUE COLLATE NOCASE,\n"
    "  enabled INTEGER NOT NULL DEFAULT 1,\n"
    "  added_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))\n"
    ");",
    // 2: folder activity and the jobs.
    "ALTER TABLE watched_folders ADD COLUMN last_active_at INTEGER;\n"
    "CREATE TABLE jobs (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  folder_id INTEGER REFERENCES watched_folders(id) ON DELETE SET NULL,\n"
    "  file_id TEXT,\n"
    "  original_path TEXT NOT NULL,\n"
    "  current_path TEXT NOT NULL,\n"
    "  target_path TEXT,\n"
    "  proposed_name TEXT,\n"
    "  status TEXT NOT NULL,\n"
    "  reason TEXT,\n"
    "  file_kind TEXT,\n"
    "  doc_type TEXT,\n"
    "  confidence REAL,\n"
    "  details TEXT,\n"
    "  size INTEGER,\n"
    "  modified_ns INTEGER,\n"
    "  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),\n"
    "  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))\n"
    ");\n"
    "CREATE INDEX jobs_file_id ON jobs(file_id);\n"
    "CREATE INDEX jobs_current_path ON jobs(current_path COLLATE NOCASE);\n"
    "CREATE INDEX jobs_status ON jobs(status);",
    // 3: the proposed destination folder.
    "ALTER TABLE jobs ADD COLUMN proposed_dir TEXT;",
    // 4: conversions and the files they set aside or produced.
    "ALTER TABLE jobs ADD COLUMN convert_format TEXT;\n"
    "CREATE TABLE conversion_files (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  job_id INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,\n"
    "  role TEXT NOT NULL,\n"
    "  path TEXT NOT NULL,\n"
    "  file_id TEXT,\n"
    "  home TEXT\n"
    ");\n"
    "CREATE INDEX conversion_files_job ON conversion_files(job_id);\n"
    "CREATE INDEX conversion_files_file_id ON conversion_files(file_id);\n"
    "CREATE INDEX conversion_files_path ON conversion_files(path COLLATE NOCASE);",
    // 5: the newest automatic conversion, which the status poll asks for
    // every 2 seconds; without it the question reads every renamed job's
    // details. The terms are those of the job counters' sub-query.
    "CREATE INDEX jobs_auto_convert ON jobs(id) WHERE convert_format IS NOT NULL AND status = 'renamed' "
    "AND details LIKE '%\"method\":\"rules\"%';",
    // 6: who holds a job in progress, so a recovery leaves a live actor's
    // work alone.
    "ALTER TABLE jobs ADD COLUMN actor TEXT;",
    // 7: the move a job is about to make, whoever asked for it, so that the
    // recovery settles every one the same way; it goes when the job leaves
    // "renaming". A rename that an earlier version left in flight (its
    // target recorded, no conversion) becomes such a record.
    "CREATE TABLE moves (\n"
    "  job_id INTEGER PRIMARY KEY REFERENCES jobs(id) ON DELETE CASCADE,\n"
    "  purpose TEXT NOT NULL,\n"
    "  from_path TEXT,\n"
    "  to_path TEXT,\n"
    "  conversion_file INTEGER,\n"
    "  file_id TEXT,\n"
    "  size INTEGER,\n"
    "  modified_ns INTEGER\n"
    ");\n"
    "CREATE TRIGGER moves_end AFTER UPDATE OF status ON jobs WHEN NEW.status <> 'renaming'\n"
    "BEGIN DELETE FROM moves WHERE job_id = NEW.id; END;\n"
    "INSERT INTO moves (job_id, purpose, from_path, to_path, file_id, size, modified_ns)\n"
    "  SELECT id, 'rename', current_path, target_path, file_id, size, modified_ns FROM jobs\n"
    "  WHERE status = 'renaming' AND target_path IS NOT NULL AND convert_format IS NULL;",
    // 8: where a conversion's temporary files will be, recorded before they
    // are made, so that the start-up removes those a killed run left.
    "CREATE TABLE temporaries (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  folder TEXT NOT NULL,\n"
    "  tag TEXT NOT NULL,\n"
    "  actor TEXT\n"
    ");",
    // 9: a job's file being read, and how often its reading ended the
    // program, so that such a file is not read again at every start; the
    // row goes once the job leaves "processing".
    "CREATE TABLE job_reads (\n"
    "  job_id INTEGER PRIMARY KEY REFERENCES jobs(id) ON DELETE CASCADE,\n"
    "  actor TEXT,\n"
    "  reading INTEGER NOT NULL DEFAULT 0,\n"
    "  ends INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE TRIGGER job_reads_end AFTER UPDATE OF status ON jobs WHEN NEW.status <> 'processing'\n"
    "BEGIN DELETE FROM job_reads WHERE job_id = NEW.id; END;",
};

Store::Store(Connection connection) : connection_(std::move(connection)) {
  register_actor_function();
}

Store::Store(Connection connection, std::string actor, std::filesystem::path claims, platform::HeldLock lock)
    : connection_(std::move(connection)),
      actor_(std::move(actor)),
      claims_(std::move(claims)),
      actor_lock_(std::move(lock)) {
  register_actor_function();
}

void Store::register_actor_function() {
  if (!connection_.is_open()) return;
  // The function reads actor_, which lives as long as the connection (both
  // are members; the store never moves).
  const auto actor = [](sqlite3_context* context, int, sqlite3_value**) {
    const auto* name = static_cast<const std::string*>(sqlite3_user_data(context));
    if (name->empty())
      sqlite3_result_null(context);
    else
      sqlite3_result_text(context, name->data(), static_cast<int>(name->size()), SQLITE_STATIC);
  };
  // Without it every job write fails with "no such function", which the
  // tests of the store show at once; nothing else can fail here.
  (void)sqlite3_create_function_v2(connection_.handle(), "tarnel_actor", 0, SQLITE_UTF8, &actor_, actor,
                                   nullptr, nullptr, nullptr);
}

bool Store::actor_is_live(const std::optional<std::string>& actor) const {
  if (!actor || actor->empty()) return false;
  if (*actor == actor_) return true;
  // A name that could leave the folder is no actor's.
  if (claims_.empty() || actor->find('/') != std::string::npos || actor->starts_with('.')) return false;
  return platform::lock_is_held(claims_ / *actor);
}

Result<bool> Store::hold_job(int64_t id) {
  std::lock_guard guard(holds_mutex_);
  if (holds_.contains(id)) return true;
  if (actor_lock_) TRY(actor_lock_->hold_part(id));
  holds_.insert(id);
  return false;
}

void Store::release_job(int64_t id) {
  std::lock_guard guard(holds_mutex_);
  if (holds_.erase(id) == 0) return;
  if (actor_lock_) actor_lock_->release_part(id);
}

bool Store::job_is_held(const std::optional<std::string>& actor, int64_t id) const {
  if (!actor || actor->empty()) return false;
  if (*actor == actor_) {
    std::lock_guard guard(holds_mutex_);
    return holds_.contains(id);
  }
  if (claims_.empty() || actor->find('/') != std::string::npos || actor->starts_with('.')) return false;
  return platform::part_is_held(claims_ / *actor, id);
}

void Store::set_activity_listener(std::function<void()> listener) {
  std::lock_guard guard(listener_mutex_);
  listener_ = std::move(listener);
}

void Store::notify_activity() const {
  std::function<void()> listener;
  {
    std::lock_guard guard(listener_mutex_);
    listener = listener_;
  }
  // Called outside both locks: the listener reloads settings and counters
  // through this same store. A refresh that fails must not fail the change
  // that was already made, so its fault stops here.
  if (!listener) return;
  try {
    listener();
  } catch (const std::exception& e) {
    log::get("tarnel_lib::store")
        ->warn("couldn't report the change of activity: {}", log::error_text(e.what()));
  } catch (...) {
    log::get("tarnel_lib::store")->warn("couldn't report the change of activity");
  }
}

namespace {

Result<int64_t> read_user_version(Connection& db) {
  TRY_ASSIGN(Statement stmt, db.prepare("PRAGMA user_version"));
  TRY_ASSIGN(bool row, stmt.step());
  if (!row) return AppError::db("PRAGMA user_version returned no row");
  return stmt.column_int64(0);
}

// One schema step in its own transaction, committed with its version number,
// so a file is never left with half a step or a step without its number.
Result<void> apply_step(Connection& db, size_t number, std::string_view batch) {
  return run_in_transaction(db, "BEGIN DEFERRED", [&]() -> Result<void> {
    TRY(db.exec(batch));
    // user_version takes no bound parameter: the number is formatted in.
    return db.exec(fmt::format("PRAGMA user_version = {}", number));
  });
}

}  // namespace

Result<Connection> open_database(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // SQLite takes the path as UTF-8 and stops at a NUL: either would open some
  // other file than the one named.
  if (!is_valid_utf8(text))
    return AppError::db(fmt::format("the database path is not valid UTF-8: {}", utf8_lossy(text)));
  if (text.find('\0') != std::string::npos) return AppError::db("the database path contains a NUL character");

  // The database holds every document's path, vendor, amount and account
  // digits: the folder that holds it is the user's alone.
  if (path.has_parent_path()) TRY(platform::create_private_dir(path.parent_path()));
  // The file and its journals are the owner's alone wherever the folder is
  // (one the user named keeps its own rights). SQLite gives the journals the
  // rights of the database file, which it would make with the umask.
  // A file of another user there (one planted in a folder others could
  // write to) is refused: its watched folders and switches are not ours,
  // and what we write into it would be theirs to read.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    auto made = platform::make_file_private(text + suffix, *suffix == '\0');
    if (made) continue;
    // "… belongs to another user" says it whole; a system error needs the
    // step it failed in.
    if (made.error().kind() == AppError::Kind::Invalid) return AppError::db(made.error().message());
    return AppError::db(fmt::format("couldn't make {}{} private: {}", text, suffix, made.error().display()));
  }

  // A file name that begins with "file:" must stay a file name, never a URI
  // whose parameters could change how the database opens. Leaving out
  // SQLITE_OPEN_URI is not enough: Debian builds SQLite with URIs on for
  // every connection. SQLite only reads a name as a URI when it begins with
  // "file:", so it gets the absolute path, which begins with "/".
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return platform::os_error(ec.value());
  constexpr int kFlags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  TRY_ASSIGN(Connection db, Connection::open(absolute.native(), kFlags));
  TRY(db.set_busy_timeout(5000));
  // The mode SQLite reports back is not checked: a file system without shared
  // memory keeps the old journal and the program still works.
  TRY(db.exec("PRAGMA journal_mode = WAL"));
  TRY(db.exec("PRAGMA foreign_keys = 1"));

  TRY_ASSIGN(int64_t version, read_user_version(db));
  // Taken as an unsigned count: a negative version, like one above the
  // current schema, applies nothing and the file is used unchanged.
  uint64_t applied = static_cast<uint64_t>(version);
  for (size_t step = 0; step < MIGRATIONS.size(); ++step) {
    if (step < applied) continue;
    TRY(apply_step(db, step + 1, MIGRATIONS[step]));
  }
  return db;
}

Result<std::shared_ptr<Store>> open_store(const std::filesystem::path& path) {
  TRY_ASSIGN(Connection db, open_database(path));
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return platform::os_error(ec.value());
  const std::filesystem::path claims = absolute.parent_path() / "claims";
  platform::remove_free_locks(claims);
  std::string actor = platform::unique_lock_name();
  TRY_ASSIGN(platform::HeldLock lock, platform::HeldLock::create(claims, actor));
  return std::make_shared<Store>(std::move(db), std::move(actor), claims, std::move(lock));
}

}  // namespace tarnel::store
