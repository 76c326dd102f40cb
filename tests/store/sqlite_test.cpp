// The SQLite binding: strict column reads, parameter counts, statement texts.
#include "store/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>

#include <fmt/format.h>

#include "small_tmpfs.h"
#include "store/store.h"
#include "sync_faults.h"
#include "temp_dir.h"

namespace tarnel::store {
namespace {

Connection memory() {
  auto db = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db.ok()) throw std::runtime_error(db.error().display());
  return std::move(db).value();
}

TEST(SqliteColumns, ReadersRefuseOtherStorageClasses) {
  Connection db = memory();
  auto stmt = db.prepare("SELECT 7, 0.5, 'text', NULL, x'00', 3");
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE(*stmt->step());

  EXPECT_EQ(*stmt->column_int64(0), 7);
  EXPECT_EQ(*stmt->column_double(1), 0.5);
  EXPECT_EQ(*stmt->column_text(2), "text");
  EXPECT_EQ(*stmt->column_opt_text(3), std::nullopt);
  EXPECT_EQ(*stmt->column_opt_int64(3), std::nullopt);
  // A REAL column also takes an INTEGER.
  EXPECT_EQ(*stmt->column_double(5), 3.0);

  EXPECT_FALSE(stmt->column_int64(1).ok());      // REAL is no integer
  EXPECT_FALSE(stmt->column_int64(2).ok());      // nor is TEXT
  EXPECT_FALSE(stmt->column_text(0).ok());       // INTEGER is no text
  EXPECT_FALSE(stmt->column_text(4).ok());       // nor is a BLOB
  EXPECT_FALSE(stmt->column_text(3).ok());       // NULL where a value is required
  EXPECT_FALSE(stmt->column_opt_int64(2).ok());  // optional still checks the class
  EXPECT_FALSE(stmt->column_int64(6).ok());      // out of range
  auto error = stmt->column_int64(2);
  EXPECT_EQ(error.error().kind(), AppError::Kind::Db);
}

TEST(SqliteColumns, TextThatIsNotUtf8IsRefused) {
  Connection db = memory();
  auto stmt = db.prepare("SELECT CAST(x'61ff' AS TEXT)");
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE(*stmt->step());
  EXPECT_FALSE(stmt->column_text(0).ok());
}

TEST(SqliteStatements, BindAllChecksTheParameterCount) {
  Connection db = memory();
  ASSERT_TRUE(db.exec("CREATE TABLE t (a, b, c)").ok());
  auto stmt = db.prepare("INSERT INTO t VALUES (?1, ?2, ?3)");
  ASSERT_TRUE(stmt.ok());
  EXPECT_FALSE(stmt->bind_all(int64_t{1}, "x").ok());

  std::optional<std::string> none;
  ASSERT_TRUE(stmt->bind_all(42, none, 0.25).ok());
  ASSERT_TRUE(stmt->run().ok());
  EXPECT_EQ(db.last_insert_rowid(), 1);
  EXPECT_EQ(db.changes(), 1);

  auto read = db.prepare("SELECT a, b, c FROM t");
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(*read->step());
  EXPECT_EQ(*read->column_int64(0), 42);
  EXPECT_EQ(read->column_type(1), StorageClass::Null);
  EXPECT_EQ(*read->column_double(2), 0.25);
  EXPECT_FALSE(*read->step());
}

TEST(SqliteStatements, ErrorsCarrySqlitesMessage) {
  Connection db = memory();
  auto bad = db.prepare("SELECT * FROM missing");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display(), "database error: no such table: missing");
  // A second statement in one prepare would silently never run.
  EXPECT_FALSE(db.prepare("SELECT 1; SELECT 2").ok());
  EXPECT_TRUE(db.prepare("SELECT 1;").ok());

  ASSERT_TRUE(db.exec("CREATE TABLE u (k TEXT PRIMARY KEY)").ok());
  ASSERT_TRUE(db.exec("INSERT INTO u VALUES ('a')").ok());
  auto dup = db.prepare("INSERT INTO u VALUES (?1)");
  ASSERT_TRUE(dup->bind_all("a").ok());
  auto run = dup->run();
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().display(), "database error: UNIQUE constraint failed: u.k");
}

// The conditions that pass are known by their kind, never by SQLite's text:
// a database whose disk is full (a real one, a small tmpfs filled up), and a
// write lock another connection holds past the busy timeout. A refusal
// that stays (a constraint) is neither.
TEST(SqliteStatements, ErrorsThatPassNameTheirCause) {
  tarnel::test::SmallTmpfs disk(1);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const std::string path = (disk / "full.db").string();
  auto opened = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  Connection db = std::move(opened).value();
  ASSERT_TRUE(db.exec("CREATE TABLE t (k TEXT PRIMARY KEY, v BLOB)").ok());
  ASSERT_TRUE(db.exec("INSERT INTO t VALUES ('a', zeroblob(10))").ok());

  auto again = db.exec("INSERT INTO t VALUES ('a', zeroblob(10))");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().cause(), AppError::Cause::None);

  disk.fill();
  auto statement = db.prepare("INSERT INTO t VALUES (?1, zeroblob(200000))");
  ASSERT_TRUE(statement.ok());
  ASSERT_TRUE(statement->bind_all("b").ok());
  auto full = statement->run();
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().kind(), AppError::Kind::Db);
  EXPECT_EQ(full.error().cause(), AppError::Cause::DiskFull) << full.error().display();
  auto full_exec = db.exec("INSERT INTO t VALUES ('c', zeroblob(200000))");
  ASSERT_FALSE(full_exec.ok());
  EXPECT_EQ(full_exec.error().cause(), AppError::Cause::DiskFull) << full_exec.error().display();
  disk.release_filler();
  statement->reset();
  EXPECT_TRUE(statement->run().ok());

  auto other = Connection::open(path, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other->set_busy_timeout(0).ok());
  ASSERT_TRUE(db.exec("BEGIN IMMEDIATE").ok());
  auto busy = other->exec("INSERT INTO t VALUES ('d', NULL)");
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().cause(), AppError::Cause::DatabaseBusy) << busy.error().display();
  ASSERT_TRUE(db.exec("COMMIT").ok());
}

// A commit whose sync the system refuses: a disk or quota that ran full is
// named as such, whatever SQLite did after the failed call; any other I/O
// error names no passing cause. The database works on once syncs do.
TEST(SqliteStatements, ACommitWhoseSyncFailsNamesItsCause) {
  tarnel::test::TempDir dir;
  auto opened = open_database(dir / "tarnel.db");
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  Connection db = std::move(opened).value();
  ASSERT_TRUE(db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)").ok());
  const struct {
    int error;
    AppError::Cause cause;
  } cases[] = {
      {ENOSPC, AppError::Cause::DiskFull},
      {EDQUOT, AppError::Cause::DiskFull},
      {EIO, AppError::Cause::None},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    for (const bool in_transaction : {false, true}) {
      Result<void> committed;
      {
        tarnel::test::FailingSyncs failing(c.error);
        if (in_transaction) {
          ASSERT_TRUE(db.exec("BEGIN IMMEDIATE").ok());
          ASSERT_TRUE(db.exec(fmt::format("INSERT INTO t VALUES ({}, 'x')", ++k)).ok());
          committed = db.exec("COMMIT");
          if (!committed.ok()) (void)db.exec("ROLLBACK");
        } else {
          committed = db.exec(fmt::format("INSERT INTO t VALUES ({}, 'x')", ++k));
        }
        ASSERT_EQ(failing.failed(), 1);
      }
      ASSERT_FALSE(committed.ok());
      EXPECT_EQ(committed.error().kind(), AppError::Kind::Db);
      EXPECT_EQ(committed.error().cause(), c.cause) << committed.error().display();
      EXPECT_TRUE(db.exec(fmt::format("INSERT INTO t VALUES ({}, 'y')", ++k)).ok());
    }
  }
}

// A commit whose sync failed leaves its frames in the WAL; a process that
// ends before its next commit leaves them for the next open, which would
// replay them: the write said to have failed would be done after all. The
// failed write is known undone by the time it is answered (the files as a
// killed run leaves them, opened again, hold the old value), in a statement
// and at a transaction's COMMIT alike; when nothing can be committed after
// it, its outcome is said to be unknown.
TEST(SqliteStatements, AWriteWhoseSyncFailedIsNotReplayedAtTheNextOpen) {
  tarnel::test::TempDir dir;
  auto opened = open_database(dir / "tarnel.db");
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  Connection db = std::move(opened).value();
  ASSERT_TRUE(db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)").ok());
  ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1, 'before')").ok());
  // What the next start finds: the files as they are now, without the
  // shared index a running process keeps.
  const auto value_at_next_open = [&](int round) {
    const auto copy = dir / fmt::format("copy{}", round);
    std::filesystem::create_directory(copy);
    for (const char* suffix : {"", "-wal"})
      std::filesystem::copy_file(dir / (std::string("tarnel.db") + suffix),
                                 copy / (std::string("tarnel.db") + suffix));
    auto reopened = open_database(copy / "tarnel.db");
    EXPECT_TRUE(reopened.ok()) << reopened.error().display();
    auto stmt = reopened->prepare("SELECT v FROM t WHERE k = 1");
    EXPECT_TRUE(stmt.ok() && *stmt->step());
    return *stmt->column_text(0);
  };
  int round = 0;
  for (const int error : {EIO, ENOSPC}) {
    for (const bool in_transaction : {false, true}) {
      SCOPED_TRACE(::testing::Message() << error << (in_transaction ? " at COMMIT" : " in a statement"));
      Result<void> written;
      {
        tarnel::test::FailingSyncs failing(error);
        if (in_transaction) {
          ASSERT_TRUE(db.exec("BEGIN IMMEDIATE").ok());
          ASSERT_TRUE(db.exec("UPDATE t SET v = 'after' WHERE k = 1").ok());
          written = db.exec("COMMIT");
        } else {
          written = db.exec("UPDATE t SET v = 'after' WHERE k = 1");
        }
        ASSERT_EQ(failing.failed(), 1);
      }
      ASSERT_FALSE(written.ok());
      EXPECT_FALSE(written.error().outcome_unknown());
      EXPECT_FALSE(db.in_transaction());
      EXPECT_EQ(value_at_next_open(++round), "before");
    }
  }
  {
    tarnel::test::FailingSyncs failing(EIO, 0, 2);
    auto written = db.exec("UPDATE t SET v = 'after' WHERE k = 1");
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(written.error().outcome_unknown());
  }
  EXPECT_TRUE(db.exec("UPDATE t SET v = 'later' WHERE k = 1").ok());
  EXPECT_EQ(value_at_next_open(++round), "later");
}

// The cause is that of the call that failed, never one a file kept from an
// earlier failure: after a disk that ran full (and had room again), a sync
// that fails for another reason (a failing disk) is no full disk, and the
// other way round. The syncs that fail alternate between the WAL (a commit)
// and the database file (a checkpoint, after its WAL sync), so each failure
// is met by a file whose last errno is the other one's.
TEST(SqliteStatements, ASyncFailureIsClassedByItsOwnErrno) {
  tarnel::test::TempDir dir;
  auto opened = open_database(dir / "tarnel.db");
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  Connection db = std::move(opened).value();
  ASSERT_TRUE(db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)").ok());
  enum class Step { Commit, Checkpoint };
  const struct {
    Step step;
    int error;
    AppError::Cause cause;
  } rounds[] = {
      {Step::Commit, ENOSPC, AppError::Cause::DiskFull},
      {Step::Checkpoint, EIO, AppError::Cause::None},
      {Step::Checkpoint, EDQUOT, AppError::Cause::DiskFull},
      {Step::Commit, EIO, AppError::Cause::None},
  };
  int k = 0;
  for (const auto& round : rounds) {
    SCOPED_TRACE(fmt::format("{} {}", round.step == Step::Commit ? "commit" : "checkpoint", round.error));
    ASSERT_TRUE(db.exec(fmt::format("INSERT INTO t VALUES ({}, 'x')", ++k)).ok());
    Result<void> failed;
    if (round.step == Step::Commit) {
      tarnel::test::FailingSyncs failing(round.error);
      failed = db.exec(fmt::format("INSERT INTO t VALUES ({}, 'x')", ++k));
      ASSERT_EQ(failing.failed(), 1);
    } else {
      tarnel::test::FailingSyncs failing(round.error, 1);
      failed = db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      ASSERT_EQ(failing.failed(), 1);
    }
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), AppError::Kind::Db);
    EXPECT_EQ(failed.error().cause(), round.cause) << failed.error().display();
    EXPECT_TRUE(db.exec(fmt::format("INSERT INTO t VALUES ({}, 'y')", ++k)).ok());
  }
  EXPECT_TRUE(db.exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
}

TEST(SqliteConnection, TransactionStateFollowsSqlite) {
  Connection db = memory();
  EXPECT_FALSE(db.in_transaction());
  ASSERT_TRUE(db.exec("BEGIN IMMEDIATE").ok());
  EXPECT_TRUE(db.in_transaction());
  ASSERT_TRUE(db.exec("COMMIT").ok());
  EXPECT_FALSE(db.in_transaction());
}

TEST(SqliteConnection, TransactionRollsBackOnErrorAndOnException) {
  Connection db = memory();
  ASSERT_TRUE(db.exec("CREATE TABLE t (a)").ok());
  auto count = [&] {
    auto stmt = db.prepare("SELECT COUNT(*) FROM t");
    EXPECT_TRUE(*stmt->step());
    return *stmt->column_int64(0);
  };

  auto failed = run_in_transaction(db, "BEGIN IMMEDIATE", [&]() -> Result<void> {
    TRY(db.exec("INSERT INTO t VALUES (1)"));
    return db.exec("INSERT INTO missing VALUES (1)");
  });
  EXPECT_EQ(failed.error().display(), "database error: no such table: missing");
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(count(), 0);

  EXPECT_THROW((void)run_in_transaction(db, "BEGIN IMMEDIATE",
                                        [&]() -> Result<void> {
                                          (void)db.exec("INSERT INTO t VALUES (1)");
                                          throw Panic("broken invariant");
                                        }),
               Panic);
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(count(), 0);

  ASSERT_TRUE(
      run_in_transaction(db, "BEGIN IMMEDIATE", [&] { return db.exec("INSERT INTO t VALUES (2)"); }).ok());
  EXPECT_EQ(count(), 1);
}

}  // namespace
}  // namespace tarnel::store
