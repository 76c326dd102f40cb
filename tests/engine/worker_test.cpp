// The worker: new files become jobs, retried and recovered jobs are reset
// first, messages that no longer apply are dropped, no failure of one file
// (an error, a panic, an exhausted allocation) stops the next, and a file
// whose reader takes long does not hold the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <thread>

#include "engine/stabilizer.h"
#include "engine/startup.h"
#include "engine/watch_events.h"
#include "engine/worker.h"
#include "engine_fixture.h"
#include "extract/extract.h"
#include "extract/reader_client.h"
#include "platform/file_identity.h"
#include "small_tmpfs.h"
#include "store/conversion_files.h"
#include "store/jobs.h"
#include "store/moves.h"

namespace tarnel::engine::test {
namespace {

using namespace std::chrono_literals;

class WorkerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder_id = add_folder(docs.path());
    pretend_watched(folder_id, docs.path());
  }

  FileJob new_file(const fs::path& path) {
    FileJob job;
    job.folder_id = folder_id;
    job.path = path;
    return job;
  }

  // A job row for `path` in `status`, with a proposal and one conversion row.
  int64_t existing_job(const fs::path& path, const std::string& status) {
    auto id = store::insert_job(*store, folder_id, path, store::FileFacts{"old-id", 1, 1});
    EXPECT_TRUE(id.ok());
    exec("UPDATE jobs SET status = '" + status +
         "', reason = 'r', proposed_name = 'n.pdf', proposed_dir = '/x', target_path = '/x/n.pdf', "
         "convert_format = 'pdf' WHERE id = " +
         std::to_string(*id));
    EXPECT_TRUE(store::insert_conversion_file(*store, *id, store::ConversionRole::Output, docs / "out.pdf",
                                              std::nullopt, {})
                    .ok());
    return *id;
  }

  std::string job_column(int64_t id, const std::string& column) {
    return text("SELECT " + column + " FROM jobs WHERE id = " + std::to_string(id)).value_or("NULL");
  }

  int64_t folder_id = 0;
};

TEST_F(WorkerTest, ANewFileBecomesAJobAndGoesToThePipeline) {
  fs::path file = docs / "invoice.pdf";
  tarnel::test::write_file(file, "%PDF-1.4 hello");
  handle_file_job(*engine, new_file(file));

  ASSERT_EQ(count("SELECT COUNT(*) FROM jobs"), 1);
  auto requests = processed_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, file);
  EXPECT_EQ(requests[0].size, 14u);
  EXPECT_EQ(requests[0].file_id, platform::file_identity(file));
  EXPECT_GT(requests[0].modified_ns, 0);
  EXPECT_FALSE(requests[0].from_scan);
  int64_t id = requests[0].job_id;
  EXPECT_EQ(job_column(id, "file_id"), *platform::file_identity(file));
  EXPECT_EQ(job_column(id, "folder_id"), std::to_string(folder_id));
  EXPECT_EQ(job_column(id, "status"), "skipped");  // what the stand-in pipeline wrote
  EXPECT_EQ(changes, 1);

  // The same file again is known: no second job; the page is still told,
  // as the file no longer counts as being read.
  handle_file_job(*engine, new_file(file));
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 1);
  EXPECT_EQ(processed_requests().size(), 1u);
  EXPECT_EQ(changes, 2);
}

TEST_F(WorkerTest, MessagesThatNoLongerApplyAreDroppedWithoutAJob) {
  fs::path file = docs / "a.pdf";
  tarnel::test::write_file(file, "content");
  FileJob unwatched = new_file(file);
  unwatched.folder_id = add_folder(docs / "elsewhere");  // listed, not watched
  FileJob no_folder = new_file(file);
  no_folder.folder_id.reset();
  FileJob deleted = new_file(docs / "deleted.pdf");

  for (const auto& job : {unwatched, no_folder, deleted}) handle_file_job(*engine, job);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 0);
  EXPECT_TRUE(processed_requests().empty());
  EXPECT_EQ(changes, 3);  // each leaves the files being read

  // A scan's file skips the folder check.
  FileJob scanned = unwatched;
  scanned.from_scan = true;
  handle_file_job(*engine, scanned);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 1);
}

TEST_F(WorkerTest, ARetryResetsTheJobAndForgetsItsConversion) {
  fs::path file = docs / "retry.pdf";
  tarnel::test::write_file(file, "new content");
  int64_t id = existing_job(file, "failed");
  FileJob retry = new_file(file);
  retry.job_id = id;
  process = [](store::Store&, const store::Settings&, const ProcessRequest&) -> Result<void> { return {}; };
  handle_file_job(*engine, retry);

  EXPECT_EQ(job_column(id, "status"), "processing");
  for (const char* cleared : {"reason", "proposed_name", "proposed_dir", "target_path", "convert_format"}) {
    EXPECT_EQ(job_column(id, cleared), "NULL") << cleared;
  }
  EXPECT_EQ(job_column(id, "file_id"), *platform::file_identity(file));
  EXPECT_EQ(job_column(id, "size"), "11");
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversion_files"), 0);
  ASSERT_EQ(processed_requests().size(), 1u);
  EXPECT_EQ(processed_requests()[0].job_id, id);
  EXPECT_EQ(changes, 1);
}

TEST_F(WorkerTest, ARetryNeverOverwritesANewerDecision) {
  fs::path file = docs / "approved.pdf";
  tarnel::test::write_file(file, "content");
  using store::JobStatus;
  struct Case {
    const char* status;
    std::optional<JobStatus> recovered_from;
    bool reset;
  } cases[] = {
      {"review", std::nullopt, true},
      {"undone", std::nullopt, true},
      {"renamed", std::nullopt, false},
      {"renaming", std::nullopt, false},
      {"processing", std::nullopt, false},
      {"renaming", JobStatus::Renaming, true},
      {"processing", JobStatus::Processing, true},
      {"renamed", JobStatus::Renaming, false},
      // Settled by another actor after the recovery collected it: a recovery
      // message applies only from the status it was collected in.
      {"undone", JobStatus::Renaming, false},
      {"review", JobStatus::Processing, false},
      {"renaming", JobStatus::Processing, false},
  };
  for (const auto& c : cases) {
    int64_t id = existing_job(file, c.status);
    FileJob retry = new_file(file);
    retry.job_id = id;
    retry.recovered_from = c.recovered_from;
    size_t before = processed_requests().size();
    handle_file_job(*engine, retry);
    EXPECT_EQ(processed_requests().size() - before, c.reset ? 1u : 0u)
        << c.status << " " << c.recovered_from.has_value();
    if (!c.reset) {
      EXPECT_EQ(job_column(id, "status"), c.status);
      EXPECT_EQ(job_column(id, "proposed_name"), "n.pdf");
      EXPECT_EQ(count("SELECT COUNT(*) FROM conversion_files WHERE job_id = " + std::to_string(id)), 1);
    }
  }
}

TEST_F(WorkerTest, ARetryOfAMissingFileFailsTheJobAndKeepsItsRows) {
  int64_t id = existing_job(docs / "vanished.pdf", "review");
  FileJob retry = new_file(docs / "vanished.pdf");
  retry.job_id = id;
  handle_file_job(*engine, retry);
  EXPECT_EQ(job_column(id, "status"), "failed");
  EXPECT_EQ(job_column(id, "reason"), "The file no longer exists.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversion_files"), 1);
  EXPECT_EQ(changes, 1);

  // Not while an approval has it.
  int64_t claimed = existing_job(docs / "moving.pdf", "renaming");
  retry.job_id = claimed;
  retry.path = docs / "moving.pdf";
  handle_file_job(*engine, retry);
  EXPECT_EQ(job_column(claimed, "status"), "renaming");
}

TEST_F(WorkerTest, APipelineErrorFailsTheJobWithItsText) {
  fs::path file = docs / "broken.pdf";
  tarnel::test::write_file(file, "content");
  process = [](store::Store&, const store::Settings&, const ProcessRequest&) -> Result<void> {
    return AppError::invalid("file has no parent folder");
  };
  handle_file_job(*engine, new_file(file));
  EXPECT_EQ(text("SELECT status || ': ' || reason FROM jobs"), "failed: file has no parent folder");
  EXPECT_EQ(changes, 1);
}

TEST_F(WorkerTest, AnErrorAfterAConversionPlacedFilesLeavesTheJobForTheRecovery) {
  // "failed", and then a retry, would forget the files the conversion placed.
  fs::path file = docs / "photo.png";
  tarnel::test::write_file(file, "content");
  process = [&](store::Store& s, const store::Settings&, const ProcessRequest& r) -> Result<void> {
    TRY(store::set_job_converting(s, r.job_id, "pdf"));
    TRY(store::insert_conversion_file(s, r.job_id, store::ConversionRole::Output, docs / "Photo.pdf",
                                      std::nullopt, {}));
    return AppError::db("disk I/O error");
  };
  handle_file_job(*engine, new_file(file));
  EXPECT_EQ(text("SELECT status || ' ' || convert_format FROM jobs"), "renaming pdf");
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversion_files"), 1);
  EXPECT_EQ(changes, 1);
}

// Work cut short after its file moved, or by a database that refused for a
// while, is let go of at once: the recovery of this run takes the job, where
// it used to wait for the next start (days, for a program in the tray).
TEST_F(WorkerTest, WorkCutShortIsTheRecoverysDuringTheRun) {
  const AppError full = AppError::db("database or disk is full").with_cause(AppError::Cause::DiskFull);
  struct Case {
    const char* name;
    std::function<Result<void>(store::Store&, const ProcessRequest&)> work;
    std::string left;       // the job after the worker
    std::string recovered;  // the job after the recovery
    size_t sent;            // messages the recovery sends to the worker
  } cases[] = {
      {"a rename whose record was refused",
       [&](store::Store& s, const ProcessRequest& r) -> Result<void> {
         TRY(store::set_job_renaming_to(s, r.job_id, r.path, docs / "Acme.pdf",
                                        store::FileFacts{r.file_id, 7, r.modified_ns}));
         fs::rename(r.path, docs / "Acme.pdf");
         return full;
       },
       "renaming", "renamed Recovered after an interruption.", 0},
      {"a conversion that placed an output",
       [&](store::Store& s, const ProcessRequest& r) -> Result<void> {
         TRY(store::set_job_converting(s, r.job_id, "pdf"));
         TRY(store::insert_conversion_file(s, r.job_id, store::ConversionRole::Output, docs / "Photo.pdf",
                                           std::nullopt, {}));
         return AppError::db("disk I/O error");
       },
       "renaming pdf", "renaming", 1},
      {"a database full for now", [&](store::Store&, const ProcessRequest&) -> Result<void> { return full; },
       "processing", "processing", 1},
      // The file waits to be read again, as the pipeline says of a file
      // the system had no memory to hand to its reader.
      {"memory refused for now",
       [&](store::Store&, const ProcessRequest&) -> Result<void> {
         return AppError::invalid("The system has too little memory free to read the file just now.")
             .with_cause(AppError::Cause::ResourcesShort);
       },
       "processing", "processing", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM jobs");
    for (const auto& entry : fs::directory_iterator(docs.path())) fs::remove(entry.path());
    tarnel::test::write_file(docs / "scan.pdf", "content");
    process = [&](store::Store& s, const store::Settings&, const ProcessRequest& r) { return c.work(s, r); };
    engine->recovery_due = false;
    handle_file_job(*engine, new_file(docs / "scan.pdf"));
    const int64_t id = count("SELECT id FROM jobs");
    EXPECT_EQ(job_column(id, "status || ifnull(' ' || convert_format, '')"), c.left);
    EXPECT_TRUE(engine->recovery_due);

    recover_interrupted_jobs(*engine);
    EXPECT_EQ(job_column(id, "status || ifnull(' ' || reason, '')"), c.recovered);
    EXPECT_EQ(drain_channel().size(), c.sent);
  }

  // A panic is no such cut: its job stays this run's, and is not tried again
  // and again.
  process = [](store::Store&, const store::Settings&, const ProcessRequest&) -> Result<void> {
    throw Panic("broken invariant");
  };
  exec("DELETE FROM jobs");
  handle_file_job(*engine, new_file(docs / "scan.pdf"));
  recover_interrupted_jobs(*engine);
  EXPECT_TRUE(drain_channel().empty());
  EXPECT_EQ(text("SELECT status FROM jobs"), "processing");
}

TEST_F(WorkerTest, APanicOrExhaustedMemoryLeavesTheJobProcessingAndTheWorkerGoesOn) {
  for (const char* name : {"panic.pdf", "alloc.pdf", "fine.pdf"})
    tarnel::test::write_file(docs / name, "content");
  process = [](store::Store& s, const store::Settings&, const ProcessRequest& r) -> Result<void> {
    if (r.path.filename() == "panic.pdf") throw Panic("broken invariant");
    if (r.path.filename() == "alloc.pdf") throw std::bad_alloc();
    return store::set_job_status(s, r.job_id, store::JobStatus::Skipped, std::nullopt);
  };
  std::thread worker(run_worker_thread, engine->job_sender, engine);
  for (const char* name : {"panic.pdf", "alloc.pdf", "fine.pdf"}) {
    ASSERT_TRUE(engine->job_sender->send(new_file(docs / name)));
  }
  EXPECT_TRUE(eventually([&] { return processed_requests().size() == 3; }));
  EXPECT_TRUE(eventually([&] { return count("SELECT COUNT(*) FROM jobs WHERE status = 'skipped'") == 1; }));
  engine->job_sender->close();
  worker.join();

  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE status = 'processing'"), 2);
  EXPECT_EQ(changes, 3);  // each left the files being read
  EXPECT_EQ(engine_status_snapshot(*engine).reading_files, 0u);
}

// Two workbooks whose parser is stuck and six invoices behind them: the
// invoices are read and done while the workbooks' readers are still at it,
// and the workbooks finish once their readers answer.
TEST_F(WorkerTest, FilesWhoseReaderTakesLongDoNotHoldTheFilesBehindThem) {
  // The stand-in waits for the release file by its path, which a reader's
  // own view and Landlock would hide from it.
  extract::ReaderPool pool(
      {.argv = {TARNEL_STAND_IN_READER, "--hang-on=stuck", "--release=" + (docs / "release").string()},
       .layers = {.namespaces = false, .landlock = false},
       .fork = false});
  process = [&pool](store::Store& s, const store::Settings&, const ProcessRequest& r) -> Result<void> {
    auto read = extract::extract_text(r.path, extract::FileKind::Spreadsheet, r.size, pool);
    const auto* text = std::get_if<extract::ExtractedText>(&read);
    return store::set_job_status(s, r.job_id, store::JobStatus::Skipped,
                                 text ? text->text : std::get<extract::ExtractFailure>(read).message);
  };
  std::vector<std::string> names = {"stuck-1.xls", "stuck-2.xls"};
  for (int i = 1; i <= 6; ++i) names.push_back("invoice-" + std::to_string(i) + ".pdf");
  for (const auto& name : names) tarnel::test::write_file(docs / name, "content");
  std::thread worker(run_worker_thread, engine->job_sender, engine);
  for (const auto& name : names) ASSERT_TRUE(engine->job_sender->send(new_file(docs / name)));

  EXPECT_TRUE(
      eventually([&] { return count("SELECT COUNT(*) FROM jobs WHERE reason LIKE 'read invoice-%'") == 6; },
                 std::chrono::seconds(60)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE status = 'processing'"), 2);
  // The stuck readers answer now.
  tarnel::test::write_file(docs / "release", "");
  EXPECT_TRUE(
      eventually([&] { return count("SELECT COUNT(*) FROM jobs WHERE reason LIKE 'read stuck-_.xls'") == 2; },
                 std::chrono::seconds(60)));
  engine->job_sender->close();
  worker.join();
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE status = 'skipped'"), 8);
}

TEST_F(WorkerTest, ScannedFilesCountAsAnalyzedWhateverTheOutcome) {
  fs::path file = docs / "scanned.pdf";
  tarnel::test::write_file(file, "content");
  {
    std::lock_guard lock(engine->scan_mutex);
    engine->scan = ScanProgress{.folder = docs.path().string()};
  }
  FileJob scanned = new_file(file);
  scanned.from_scan = true;
  handle_file_job(*engine, scanned);
  handle_file_job(*engine, scanned);  // known now: unchanged, yet counted and reported
  FileJob missing = scanned;
  missing.path = docs / "missing.pdf";
  handle_file_job(*engine, missing);

  EXPECT_EQ(engine->scan->analyzed, 3u);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 1);
  EXPECT_TRUE(processed_requests()[0].from_scan);
}

// The database on a small disk of its own, which the test fills.
class FullDataFolderTest : public WorkerTest {
 protected:
  fs::path database_path() override { return data / "tarnel.db"; }
  void SetUp() override {
    if (!data.mounted()) GTEST_SKIP() << data.why_not();
    WorkerTest::SetUp();
  }
  void TearDown() override {
    // The worker holds the engine until its channel closes; the stabilizer
    // ends once nothing holds it.
    if (engine) engine->job_sender->close();
    if (worker.joinable()) worker.join();
    engine.reset();
    if (stabilizer.joinable()) stabilizer.join();
    store.reset();
  }
  void start() {
    engine->settle = std::chrono::milliseconds(20);
    engine->min_age = std::chrono::milliseconds(0);
    stabilizer = std::thread(run_stabilizer_thread, std::weak_ptr<Engine>(engine));
    worker = std::thread(run_worker_thread, engine->job_sender, engine);
  }
  bool says_full() {
    const auto errors = engine_status_snapshot(*engine).errors;
    return std::find(errors.begin(), errors.end(), kDataFolderFull) != errors.end();
  }

  tarnel::test::SmallTmpfs data{4};
  std::thread stabilizer;
  std::thread worker;
};

// A file dropped while the data folder's disk is full waits, the status says
// why, and it gets its job once there is room again, without a restart.
TEST_F(FullDataFolderTest, AFileDroppedMeanwhileGetsItsJobOnceThereIsRoom) {
  const fs::path file = docs / "invoice.pdf";
  tarnel::test::write_file(file, "%PDF-1.4 hello");
  start();
  data.fill();
  note_file_event(*engine, file, folder_id);

  ASSERT_TRUE(eventually([&] { return pending_entry(file) && pending_entry(file)->store_failures >= 2; }));
  EXPECT_TRUE(says_full());
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 0);

  data.release_filler();
  ASSERT_TRUE(
      eventually([&] { return count("SELECT COUNT(*) FROM jobs WHERE status = 'skipped'") == 1; }, 60s));
  EXPECT_EQ(text("SELECT original_path FROM jobs"), file.string());
  EXPECT_FALSE(says_full());
  EXPECT_FALSE(pending_entry(file));
}

// A file a scan found, held back: it stays a scan's file (it waits for
// approval as such) and is counted once; each try leaves the files being
// read, and the page is told of that once per try. Deleted meanwhile, it
// leaves nothing waiting: the status no longer says the folder is full,
// though nothing could be written since.
TEST_F(FullDataFolderTest, TheStatusSaysFullOnlyWhileAFileWaits) {
  const fs::path file = docs / "invoice.pdf";
  tarnel::test::write_file(file, "%PDF-1.4 hello");
  {
    std::lock_guard lock(engine->scan_mutex);
    engine->scan = ScanProgress{.folder = docs.path().string()};
  }
  data.fill();
  FileJob job = new_file(file);
  job.from_scan = true;
  handle_file_job(*engine, job);
  ASSERT_TRUE(pending_entry(file));
  EXPECT_EQ(pending_entry(file)->store_failures, 1u);
  EXPECT_TRUE(pending_entry(file)->from_scan);
  EXPECT_TRUE(says_full());
  const int told = changes;
  job.store_failures = 1;
  handle_file_job(*engine, job);
  EXPECT_EQ(pending_entry(file)->store_failures, 2u);
  EXPECT_EQ(changes, told + 1);
  EXPECT_EQ(engine->scan->analyzed, 1u);

  fs::remove(file);
  stabilize_due_files(*engine, Clock::now() + std::chrono::hours(1));
  EXPECT_FALSE(pending_entry(file));
  EXPECT_FALSE(says_full());
}

}  // namespace
}  // namespace tarnel::engine::test
