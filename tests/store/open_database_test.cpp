// Opening the database file: folder creation, connection settings, the
// schema steps from every starting version, and a step that fails halfway.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "store/store.h"
#include "temp_dir.h"

namespace tarnel::store {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A plain connection for setting up and inspecting files behind the store's back.
Connection raw(const fs::path& path) {
  // The connection skips the store's own opening, so no schema step, ownership check or change of
  // rights happens here. A missing file is created. Failures are thrown because the ASSERT macros
  // need a function that returns void; gtest turns the exception into a failed test.
  auto db = Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db.ok()) throw std::runtime_error(db.error().display());
  return std::move(db).value();
}

// Reads the first column of the first row and ignores later rows. A query without a row throws, so
// a missing row can't pass for the value 0.
int64_t scalar(Connection& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  if (!stmt.ok()) throw std::runtime_error(stmt.error().display());
  auto row = stmt->step();
  if (!row.ok() || !*row) throw std::runtime_error("no row: " + sql);
  return *stmt->column_int64(0);
}

// Steps through the result until there is no further row and keeps column 0 of each. An empty
// result gives an empty list, so callers compare the whole list to catch missing and surplus rows
// alike.
std::vector<std::string> strings(Connection& db, const std::string& sql) {
  std::vector<std::string> out;
  auto stmt = db.prepare(sql);
  if (!stmt.ok()) throw std::runtime_error(stmt.error().display());
  while (*stmt->step()) out.push_back(*stmt->column_text(0));
  return out;
}

// Sorting by cid gives the columns in table order, so the expected lists check position as well as
// name. SQLite puts a column added by ALTER TABLE at the end. The table name is pasted into the
// SQL, so pass a plain literal.
std::vector<std::string> columns(Connection& db, const std::string& table) {
  return strings(db, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// Sorted by name, so the expected list doesn't depend on the order in which the schema steps
// create the tables.
std::vector<std::string> tables(Connection& db) {
  return strings(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
}

// Other local users may not read the paths, vendors and amounts it holds;
// a folder that was already there keeps the rights it had.
TEST(OpenDatabase, ANewDataFolderIsTheOwnersAlone) {
  TempDir dir;
  // With this mask a plain mkdir would give 0755, so a result of 0700 has to come from the open
  // itself. The mask belongs to the whole process: it is put back before the first ASSERT, which
  // would leave the function early.
  const mode_t old_mask = ::umask(022);
  auto made = open_database(dir / "share" / "data" / "tarnel.db");
  fs::create_directory(dir / "mine");
  // Sets the mode exactly, whatever the mask. 0750 differs both from the 0755 of a plain mkdir and
  // from the 0700 of a new data folder, so a change in either direction would show.
  fs::permissions(dir / "mine", fs::perms(0750));
  auto kept = open_database(dir / "mine" / "tarnel.db");
  ::umask(old_mask);
  ASSERT_TRUE(made.ok()) << made.error().display();
  ASSERT_TRUE(kept.ok()) << kept.error().display();
  EXPECT_EQ(fs::status(dir / "share" / "data").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(dir / "mine").permissions(), fs::perms(0750));
}

// Covers both ways to reach 0600: files made by the open under a permissive mask, and files that
// were already there with 0644. The folder is made beforehand with 0755, so the files can't rely
// on a private folder.
TEST(OpenDatabase, TheFileAndItsJournalsAreTheOwnersAlone) {
  TempDir dir;
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", fs::perms(0755));
  const fs::path file = dir / "shared" / "tarnel.db";
  const auto mode = [](const fs::path& path) { return fs::status(path).permissions(); };
  const mode_t old_mask = ::umask(022);
  {
    // The modes are read while the connection is open, because SQLite normally deletes the -wal
    // and -shm files when the last connection closes. The end of the block closes it before the
    // second half changes the file.
    auto db = open_database(file);
    ASSERT_TRUE(db.ok()) << db.error().display();
    EXPECT_EQ(mode(file), fs::perms(0600));
    // A journal that doesn't exist fails here too: the status of a missing file carries
    // perms::unknown, which isn't 0600.
    for (const char* journal : {"-wal", "-shm"})
      EXPECT_EQ(mode(file.string() + journal), fs::perms(0600)) << journal;
  }
  // As an earlier build left them.
  fs::permissions(file, fs::perms(0644));
  { std::ofstream(file.string() + "-journal"); }
  fs::permissions(file.string() + "-journal", fs::perms(0644));
  // This open finds the database and a leftover journal at 0644 and has to tighten both. Creating
  // files with the right mode is not enough to pass this half.
  auto again = open_database(file);
  ::umask(old_mask);
  ASSERT_TRUE(again.ok()) << again.error().display();
  EXPECT_EQ(mode(file), fs::perms(0600));
  EXPECT_EQ(mode(file.string() + "-journal"), fs::perms(0600));
  EXPECT_EQ(mode(dir / "shared"), fs::perms(0755)) << "a folder that was there keeps its rights";
}

// A database another user planted (0666, with watched folders and switches
// of its own) is neither read nor written: the store refuses to open it.
TEST(OpenDatabase, ADatabaseOfAnotherUserIsRefused) {
  // chown to another user needs root, so an ordinary test run skips this test instead of failing.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempDir dir;
  const fs::path file = dir / "tarnel.db";
  {
    // The planted file keeps user_version 0, the same as a new database, so its version can't be
    // the reason for the refusal. The block closes the connection before the mode and owner
    // change.
    Connection planted = raw(file);
    ASSERT_TRUE(planted.exec("CREATE TABLE planted(x)").ok());
  }
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  // The new owner just has to differ from the user running the test, which is root after the check
  // above.
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  auto db = open_database(file);
  ASSERT_FALSE(db.ok());
  EXPECT_NE(db.error().display().find(file.string() + " belongs to another user"), std::string::npos)
      << db.error().display();
  // An accepted file would now be at 0600. The unchanged 0666 shows that the refusal comes before
  // the rights are touched.
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0666));
  Connection check = raw(file);
  EXPECT_EQ(scalar(check, "PRAGMA user_version"), 0) << "no schema step ran on it";
}

TEST(OpenDatabase, NewFileInMissingFoldersGetsTheWholeSchema) {
  TempDir dir;
  // Both "a" and "b" are missing, so the open has to create more than one level of folders.
  fs::path file = dir / "a" / "b" / "tarnel.db";
  auto db = open_database(file);
  ASSERT_TRUE(db.ok()) << db.error().display();
  EXPECT_TRUE(fs::exists(file));

  // user_version counts the schema steps in the file, so a new schema step means raising this
  // number here, in the case table below and in the resume test.
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 9);
  // SQLite keeps this setting per connection, and it is normally off by default, so each open has
  // to switch it on. The SET NULL and CASCADE rules tested under Schema depend on it.
  EXPECT_EQ(scalar(*db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(strings(*db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(tables(*db), (std::vector<std::string>{"conversion_files", "job_reads", "jobs", "moves",
                                                   "settings", "temporaries", "watched_folders"}));
  // The columns after updated_at come from later steps; the case table below checks that an old
  // job has them empty. A new column added by ALTER TABLE belongs at the end of this list.
  EXPECT_EQ(columns(*db, "jobs"),
            (std::vector<std::string>{"id",           "folder_id",    "file_id",        "original_path",
                                      "current_path", "target_path",  "proposed_name",  "status",
                                      "reason",       "file_kind",    "doc_type",       "confidence",
                                      "details",      "size",         "modified_ns",    "created_at",
                                      "updated_at",   "proposed_dir", "convert_format", "actor"}));
  EXPECT_EQ(columns(*db, "watched_folders"),
            (std::vector<std::string>{"id", "path", "enabled", "added_at", "last_active_at"}));
  EXPECT_EQ(columns(*db, "conversion_files"),
            (std::vector<std::string>{"id", "job_id", "role", "path", "file_id", "home"}));
  EXPECT_EQ(columns(*db, "moves"),
            (std::vector<std::string>{"job_id", "purpose", "from_path", "to_path", "conversion_file",
                                      "file_id", "size", "modified_ns"}));

  // Times come from SQLite in the stored format.
  ASSERT_TRUE(db->exec("INSERT INTO watched_folders (path) VALUES ('/w')").ok());
  // The insert leaves added_at out, so the schema's default fills it. A value such as
  // 2024-01-02T03:04:05Z has 20 characters, with the T at index 10 and the Z last.
  auto added = strings(*db, "SELECT added_at FROM watched_folders");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].size(), 20u);
  EXPECT_EQ(added[0][10], 'T');
  EXPECT_EQ(added[0].back(), 'Z');
}

// Each case builds a file by hand at a given version, opens it through the store and looks at what
// was added. In the first five cases version and steps agree. In the last three the version is
// claimed without any step in the file, so a step that ran by mistake would leave tables behind.
TEST(OpenDatabase, AppliesOnlyTheMissingSteps) {
  struct Case {
    int64_t version;       // user_version the file starts with
    size_t steps_applied;  // schema steps really in the file
    size_t tables_after;   // tables after opening
    int64_t version_after;
  } cases[] = {
      {0, 0, 7, 9},
      {2, 2, 7, 9},
      {4, 4, 7, 9},
      {5, 5, 7, 9},
      {6, 6, 7, 9},
      // Versions at or above the current one, and negative ones, are used
      // as they are: an empty file stays empty.
      {9, 0, 0, 9},
      {10, 0, 0, 10},
      {-1, 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    TempDir dir;
    fs::path file = dir / "tarnel.db";
    {
      Connection setup = raw(file);
      // MIGRATIONS[i] takes a file from version i to i + 1. For version 4 the loop runs entries 0
      // to 3, and the open has to continue with entry 4.
      for (size_t i = 0; i < c.steps_applied; ++i) ASSERT_TRUE(setup.exec(MIGRATIONS[i]).ok());
      ASSERT_TRUE(setup.exec("PRAGMA user_version = " + std::to_string(c.version)).ok());
      // The jobs table arrives with the second step, so older files can't hold these rows. They
      // are inserted before the open, which makes the remaining steps run over existing data.
      if (c.steps_applied >= 2) {
        ASSERT_TRUE(setup
                        .exec("INSERT INTO jobs (original_path, current_path, status) "
                              "VALUES ('/a.pdf', '/a.pdf', 'review')")
                        .ok());
        // A rename an earlier version left in flight.
        ASSERT_TRUE(setup
                        .exec("INSERT INTO jobs (original_path, current_path, target_path, status) "
                              "VALUES ('/b.pdf', '/b.pdf', '/Done/B.pdf', 'renaming')")
                        .ok());
      }
    }
    auto db = open_database(file);
    ASSERT_TRUE(db.ok()) << db.error().display();
    EXPECT_EQ(tables(*db).size(), c.tables_after);
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), c.version_after);
    // The two rows check different things: the review job must pass through unchanged, while the
    // renaming job must gain a record in moves. The whole list is compared, so a record for the
    // review job would fail as well.
    if (c.steps_applied >= 2) {
      // The old job survives and gains the later columns empty.
      EXPECT_EQ(scalar(*db,
                       "SELECT COUNT(*) FROM jobs WHERE proposed_dir IS NULL AND convert_format IS NULL "
                       "AND actor IS NULL AND status = 'review'"),
                1);
      // Its move in flight is recorded as the recovery now reads moves.
      EXPECT_EQ(strings(*db, "SELECT purpose || '|' || from_path || '|' || to_path FROM moves"),
                std::vector<std::string>{"rename|/b.pdf|/Done/B.pdf"});
    }
  }
}

// The second step is made to fail after part of its work is done. The file must then look as it
// did before that step, and a later open must be able to run the step again from its start.
TEST(OpenDatabase, FailedStepRollsBackWithItsVersionAndResumesLater) {
  TempDir dir;
  fs::path file = dir / "tarnel.db";
  {
    Connection setup = raw(file);
    // One step in the file and version 1 make the open begin with MIGRATIONS[1], the step that
    // creates jobs.
    ASSERT_TRUE(setup.exec(MIGRATIONS[0]).ok());
    ASSERT_TRUE(setup.exec("PRAGMA user_version = 1").ok());
    // Step 2 adds a column first, then fails on this table.
    ASSERT_TRUE(setup.exec("CREATE TABLE jobs (x)").ok());
  }
  auto failed = open_database(file);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), AppError::Kind::Db);
  EXPECT_EQ(failed.error().display(), "database error: table jobs already exists");
  {
    Connection check = raw(file);
    // Version and schema have to agree after the failure. Had the added column stayed while the
    // version remained 1, the next open would add it again and fail on a duplicate column. SQLite
    // rolls back both table changes and user_version with the transaction.
    EXPECT_EQ(scalar(check, "PRAGMA user_version"), 1);
    EXPECT_EQ(columns(check, "watched_folders"),
              (std::vector<std::string>{"id", "path", "enabled", "added_at"}));
    // Takes away the cause of the failure and nothing else, so the next open works on exactly what
    // the rollback left.
    ASSERT_TRUE(check.exec("DROP TABLE jobs").ok());
  }
  auto resumed = open_database(file);
  ASSERT_TRUE(resumed.ok()) << resumed.error().display();
  EXPECT_EQ(scalar(*resumed, "PRAGMA user_version"), 9);
}

TEST(OpenDatabase, RefusesPathsSqliteWouldMisread) {
  TempDir dir;
  // The byte 0xFF never occurs in valid UTF-8, the encoding SQLite expects for file names. The
  // path has to be refused before a file is made, which the exists check confirms.
  auto bad_utf8 = open_database(dir / "bad\xff.db");
  ASSERT_FALSE(bad_utf8.ok());
  EXPECT_EQ(bad_utf8.error().kind(), AppError::Kind::Db);
  EXPECT_FALSE(fs::exists(dir / "bad\xff.db"));

  // The explicit length of 7 keeps the bytes after the NUL; without it the string would end at
  // "/x". SQLite takes a C string and would likewise stop there and open "x", so the test checks
  // that no such file appears.
  auto nul = open_database(dir.path().string() + std::string("/x\0y.db", 7));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().kind(), AppError::Kind::Db);
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(OpenDatabase, ParentThatIsAFileIsAnIoError) {
  TempDir dir;
  // A regular file stands where the folder should be, so the failure comes from the file system.
  // It is reported as Io, not as Db, and the text carries the system's error number, whose value
  // is left open here.
  test::write_file(dir / "plain", "x");
  auto db = open_database(dir / "plain" / "tarnel.db");
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().kind(), AppError::Kind::Io);
  EXPECT_NE(db.error().display().find("(os error "), std::string::npos);
}

// A relative name that looks like a URI must open the file of that name, not
// an in-memory database as the URI's mode parameter would ask for.
TEST(OpenDatabase, FileColonNameIsAPlainFileName) {
  TempDir dir;
  // The name must be relative, since an absolute path starts with "/" and could not look like a
  // URI.
  fs::path before = fs::current_path();
  fs::current_path(dir.path());
  {
    auto db = open_database("file:x.db?mode=memory");
    // The working folder belongs to the whole process. It is restored before the ASSERT can leave
    // the test and before TempDir goes out of scope.
    fs::current_path(before);
    ASSERT_TRUE(db.ok()) << db.error().display();
  }
  EXPECT_TRUE(fs::exists(dir / "file:x.db?mode=memory"));
}

TEST(Schema, ForeignKeysSetNullAndCascade) {
  TempDir dir;
  auto db = open_database(dir / "tarnel.db");
  ASSERT_TRUE(db.ok());
  // One exec runs the four statements in order. Deleting the folder must leave job 5 in place with
  // folder_id set to NULL, while deleting the job later takes its conversion file along.
  ASSERT_TRUE(db->exec("INSERT INTO watched_folders (id, path) VALUES (1, '/w');"
                       "INSERT INTO jobs (id, folder_id, original_path, current_path, status) "
                       "VALUES (5, 1, '/w/a', '/w/a', 'renamed');"
                       "INSERT INTO conversion_files (job_id, role, path) VALUES (5, 'output', '/w/a.pdf');"
                       "DELETE FROM watched_folders WHERE id = 1;")
                  .ok());
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM jobs WHERE id = 5 AND folder_id IS NULL"), 1);
  ASSERT_TRUE(db->exec("DELETE FROM jobs WHERE id = 5").ok());
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM conversion_files"), 0);
}

TEST(Schema, NocaseFoldsOnlyAsciiLetters) {
  TempDir dir;
  auto db = open_database(dir / "tarnel.db");
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(db->exec("INSERT INTO watched_folders (path) VALUES ('/home/a/Docs')").ok());
  // Differs from the stored path in ASCII case alone, so the unique path column has to reject it.
  auto dup = db->exec("INSERT INTO watched_folders (path) VALUES ('/HOME/A/docs')");
  ASSERT_FALSE(dup.ok());
  EXPECT_NE(dup.error().message().find("UNIQUE"), std::string::npos);
  // Ä and ä are different to NOCASE.
  EXPECT_TRUE(db->exec("INSERT INTO watched_folders (path) VALUES ('/home/a/\xc3\x84rger')").ok());
  EXPECT_TRUE(db->exec("INSERT INTO watched_folders (path) VALUES ('/home/a/\xc3\xa4rger')").ok());
}

}  // namespace
}  // namespace tarnel::store
