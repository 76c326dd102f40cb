// One message at a time from the job channel to the pipeline.
#include "engine/worker.h"

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "common/panic_hook.h"
#include "engine/stabilizer.h"
#include "extract/extract.h"
#include "pipeline/rename_step.h"
#include "platform/file_identity.h"
#include "platform/file_time.h"
#include "platform/os_error.h"
#include "platform/threads.h"
#include "store/job_queries.h"
#include "store/jobs.h"
#include "store/settings_store.h"

namespace tarnel::engine {

namespace fs = std::filesystem;

namespace {

// Statuses from which a job may be processed again. A retry the user asked
// for is only honoured while the job is still in one of these: once an
// approval or an undo has claimed it ("renaming") or finished it
// ("renamed"), the retry would undo the user's newer decision. A message of
// the start-up recovery applies only while the job keeps the status it was
// collected in.
using store::JobStatus;
constexpr JobStatus kRetryable[] = {JobStatus::Review, JobStatus::Skipped, JobStatus::Failed,
                                    JobStatus::Rejected, JobStatus::Undone};

std::span<const JobStatus> allowed_statuses(const FileJob& job) {
  if (job.recovered_from) return std::span<const JobStatus>(&*job.recovered_from, 1);
  return kRetryable;
}

// A new file whose job the database refused for now (its disk full, a lock
// held too long): dropped here, it would wait for the next start. It goes
// back to the pending table and is tried again after a growing delay; the
// status says while the data folder's disk is full. Any other error stays
// the caller's.
Result<void> held_back(Engine& engine, const FileJob& job, AppError error) {
  const bool full = error.cause() == AppError::Cause::DiskFull;
  if (error.kind() != AppError::Kind::Db || (!full && error.cause() != AppError::Cause::DatabaseBusy))
    return error;
  hold_back_new_file(engine, job);
  if (job.store_failures == 0) engine_log()->warn("{} waits for its job: {}", job.path, error);
  if (full) engine.data_folder_full = true;
  return {};
}

// Whether an error is a condition that passes (a full disk, a lock held
// too long, memory the system refused for now): what failed is tried again
// later, never settled by it.
bool passes(const AppError& error) {
  if (error.cause() == AppError::Cause::DriveAway || error.cause() == AppError::Cause::ResourcesShort)
    return true;
  return error.kind() == AppError::Kind::Db &&
         (error.cause() == AppError::Cause::DiskFull || error.cause() == AppError::Cause::DatabaseBusy);
}

// `job_id_out` is set once the message holds its job.
Result<void> process_message(Engine& engine, const FileJob& job, std::optional<int64_t>& job_id_out) {
  // A message of the recovery comes with the job held for it.
  if (job.recovered_from) job_id_out = job.job_id;
  struct stat st {};
  if (::stat(job.path.c_str(), &st) != 0) {
    int code = errno;
    if (code == ENOENT || code == ENOTDIR) {
      if (!job.job_id) return {};
      // Gone with its drive: away, not gone; the recovery sends it again
      // once the drive is back.
      if (auto away = pipeline::drive_away(*engine.store, *job.job_id, job.path)) {
        engine_log()->info("{} is on a drive that is not there now; job {} waits for it", job.path,
                           *job.job_id);
        engine.recovery_due = true;
        return {};
      }
      TRY(store::fail_job_if(*engine.store, *job.job_id, allowed_statuses(job),
                             "The file no longer exists."));
      return {};
    }
    return platform::os_error(code);
  }
  uint64_t size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  int64_t modified_ns = platform::unix_ns(st.st_mtim);
  std::optional<std::string> file_id = platform::file_identity(job.path);

  int64_t job_id = 0;
  if (job.job_id) {
    // Back to "processing" with the file as it is now, its conversion
    // forgotten, unless the job has left the statuses it may be reset from.
    TRY_ASSIGN(bool reset,
               store::reset_job_if(*engine.store, *job.job_id, allowed_statuses(job),
                                   store::FileFacts{file_id, static_cast<int64_t>(size), modified_ns}));
    if (!reset) {
      engine_log()->info("processing {} skipped: job {} changed meanwhile", job.path, *job.job_id);
      return {};
    }
    job_id = *job.job_id;
    job_id_out = job_id;
  } else {
    auto known = store::is_known_file(
        *engine.store, store::FileFacts{file_id, static_cast<int64_t>(size), modified_ns}, job.path);
    if (!known) return held_back(engine, job, std::move(known).error());
    if (*known) return {};
    auto inserted = store::insert_job(*engine.store, job.folder_id, job.path,
                                      store::FileFacts{file_id, static_cast<int64_t>(size), modified_ns});
    if (!inserted) return held_back(engine, job, std::move(inserted).error());
    job_id = *inserted;
    job_id_out = job_id;
    engine.data_folder_full = false;
  }

  TRY_ASSIGN(store::Settings settings, store::load_settings(*engine.store));
  ProcessRequest request{.job_id = job_id,
                         .path = job.path,
                         .file_id = file_id,
                         .size = size,
                         .modified_ns = modified_ns,
                         .from_scan = job.from_scan};
  auto processed = engine.process(*engine.store, settings, request);
  if (!processed.ok()) {
    // A rename or conversion that moved or placed files before the error
    // keeps its job in "renaming" with its target or rows: the recovery
    // finishes it, and "failed" (then a retry) would forget where the files
    // went. A database that refused for a while (its disk full) fails
    // nothing for good either: the job stays in progress, and the recovery
    // sends it here again. So does a file the system had no memory to
    // hand to its reader for now. A file whose drive went while it was read
    // is away too: the error ("No such file or directory") is its drive's
    // absence.
    if (!passes(processed.error())) {
      if (auto away = pipeline::drive_away(*engine.store, job_id, job.path)) processed = std::move(*away);
    }
    if (pipeline::rename_left_in_progress(*engine.store, job_id) || passes(processed.error())) {
      engine_log()->error("processing {} was cut short; job {} waits for the recovery: {}", job.path, job_id,
                          processed.error());
      engine.recovery_due = true;
      return {};
    }
    auto failed =
        store::set_job_status(*engine.store, job_id, store::JobStatus::Failed, processed.error().display());
    if (!failed.ok() && passes(failed.error())) engine.recovery_due = true;
    TRY(std::move(failed));
  }
  return {};
}

bool folder_is_watched(Engine& engine, std::optional<int64_t> folder_id) {
  if (!folder_id) return false;
  std::lock_guard lock(engine.watch_mutex);
  for (const auto& entry : engine.watch.watched) {
    if (entry.id == *folder_id) return true;
  }
  return false;
}

void handle_message(Engine& engine, const FileJob& job) {
  if (!job.job_id && !job.from_scan && !folder_is_watched(engine, job.folder_id)) return;

  std::optional<Result<void>> result;
  std::optional<int64_t> job_id;
  bool panicked = false;
  // The message boundary: nothing one file does, an exhausted allocation
  // included, may end the worker.
  try {
    result.emplace(process_message(engine, job, job_id));
  } catch (...) {
    report_escaped_exception();
    panicked = true;
  }
  // The file's work is over: a job it left in progress is the recovery's,
  // during this run. One whose processing panicked stays held until the
  // next start, so it is not tried again and again.
  if (job_id && !panicked) engine.store->release_job(*job_id);

  // A scan's new file is counted once, not again when it was held back.
  const bool scanned = job.from_scan && !job.job_id && job.store_failures == 0;
  if (scanned) {
    std::lock_guard lock(engine.scan_mutex);
    if (engine.scan) engine.scan->analyzed += 1;
  }

  try {
    if (panicked) {
      engine_log()->error("processing {} panicked; skipped", job.path);
      return;
    }
    if (!result->ok()) engine_log()->error("processing {} failed: {}", job.path, result->error());
  } catch (...) {
    // A failing log sink must not end the worker either.
  }
}

}  // namespace

void handle_file_job(Engine& engine, const FileJob& job) {
  handle_message(engine, job);
  // The message leaves the files being read before the page is told, so the
  // status it then asks for no longer counts it, whatever became of it.
  engine.job_sender->finished();
  try {
    engine.notify_change();
  } catch (...) {
    // A failing callback must not end the worker either.
  }
}

namespace {

// The files the worker has taken and not finished, and the turn they take
// at everything but waiting for a reader.
struct Files {
  std::mutex turn;  // held by the file that is not waiting for its reader
  std::mutex state;
  std::condition_variable changed;
  size_t running = 0;
};

struct FileRun {
  std::thread thread;
  bool done = false;                               // under Files::state
  std::optional<Clock::time_point> waiting_since;  // under Files::state
};

void run_file(Files& files, FileRun& run, Engine& engine, const FileJob& job) {
  platform::set_current_thread_name("tarnel-worker");
  std::unique_lock turn(files.turn);
  {
    extract::ReaderWaitScope waiting(
        [&] {
          {
            std::lock_guard lock(files.state);
            run.waiting_since = Clock::now();
          }
          files.changed.notify_all();
          turn.unlock();
        },
        [&] {
          turn.lock();
          std::lock_guard lock(files.state);
          run.waiting_since.reset();
        });
    handle_file_job(engine, job);
  }
  turn.unlock();
  {
    std::lock_guard lock(files.state);
    run.done = true;
    files.running -= 1;
  }
  files.changed.notify_all();
}

}  // namespace

void run_worker_thread(std::shared_ptr<JobChannel> receiver, std::shared_ptr<Engine> engine) {
  platform::set_current_thread_name("tarnel-worker");
  Files files;
  std::list<FileRun> runs;
  const auto join_done = [&] {
    for (auto it = runs.begin(); it != runs.end();) {
      bool done = false;
      {
        std::lock_guard lock(files.state);
        done = it->done;
      }
      if (!done) {
        ++it;
        continue;
      }
      it->thread.join();
      it = runs.erase(it);
    }
  };
  while (true) {
    auto job = receiver->receive_for(std::chrono::milliseconds(250));
    join_done();
    if (!job) {
      if (receiver->closed()) break;
      continue;
    }
    {
      std::unique_lock lock(files.state);
      files.changed.wait(lock, [&] { return files.running < kFilesAtOnce; });
      files.running += 1;
    }
    FileRun& run = runs.emplace_back();
    try {
      run.thread = platform::start_program_thread(
          [&files, &run, &engine = *engine, job = *job] { run_file(files, run, engine, job); });
    } catch (const std::system_error&) {
      // No thread to be had: this file holds the worker, as it always did.
      runs.pop_back();
      {
        std::lock_guard lock(files.state);
        files.running -= 1;
      }
      std::lock_guard turn(files.turn);
      handle_file_job(*engine, *job);
      continue;
    }
    // The next message waits until this file is done or its reader has
    // had it for the patience.
    std::unique_lock lock(files.state);
    while (!run.done) {
      if (!run.waiting_since) {
        files.changed.wait(lock);
        continue;
      }
      const auto enough = *run.waiting_since + kReaderPatience;
      if (Clock::now() >= enough) break;
      files.changed.wait_until(lock, enough);
    }
  }
  for (auto& run : runs) run.thread.join();
}

}  // namespace tarnel::engine
