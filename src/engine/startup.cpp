// Start-up recovery of interrupted jobs and catch-up of files that arrived
// while the program was closed.
#include "engine/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "convert/output_set.h"
#include "engine/reconfigure.h"
#include "engine/watch_events.h"
#include "pipeline/undo.h"
#include "platform/file_identity.h"
#include "platform/file_time.h"
#include "platform/mount_places.h"
#include "platform/move_settle.h"
#include "platform/threads.h"
#include "platform/trash.h"
#include "store/conversion_files.h"
#include "store/folders.h"
#include "store/job_queries.h"
#include "store/job_reads.h"
#include "store/jobs.h"
#include "store/moves.h"
#include "store/settings_store.h"

namespace tarnel::engine {

namespace fs = std::filesystem;
using store::Job;
using store::JobStatus;

namespace {

constexpr std::string_view kRecovered = "Recovered after an interruption.";
constexpr std::string_view kDisappeared = "The file disappeared while being processed.";
constexpr std::string_view kReadEndedProgram =
    "Reading this file stopped the program twice, so it was left unread. Retry it to read it again.";
// The ends of the program during a file's reading after which it is left.
constexpr int64_t kMostReadEnds = 2;

// Every write below applies only while the job still has the status the
// recovery read at its start: an actor that ended after it had acted on the
// job meanwhile (the connector's undo, finished just before the recovery
// reached the job) leaves a record that is right, and the recovery's view of
// the job is not. A write that finds the job moved on ends that job's
// recovery, and the case functions then answer false.
#define TRY_APPLIED(expr)                           \
  do {                                              \
    TRY_ASSIGN(const bool tarnel_applied_, (expr)); \
    if (!tarnel_applied_) return false;             \
  } while (0)

bool path_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A job sent to the worker again is held by this actor until the worker
// has it, so that a later pass of the recovery leaves it alone.
FileJob requeue(Engine& engine, const Job& job, const fs::path& path) {
  (void)engine.store->hold_job(job.id);
  return FileJob{.folder_id = job.folder_id,
                 .job_id = job.id,
                 .path = path,
                 .from_scan = false,
                 .recovered_from = job.status};
}

Result<bool> fail_disappeared(Engine& engine, const Job& job) {
  const JobStatus from[] = {job.status};
  return store::fail_job_if(*engine.store, job.id, from, std::string(kDisappeared));
}

// Case C: process the file again, or record that it is gone. The worker's
// reset of a requeued job is conditional on the same status. A file whose
// reading was under way when the program ended (the kernel killed it for
// the memory a document took, a crash) may end it again: after the second
// such end it is left, and the user may retry it.
Result<bool> requeue_or_fail(Engine& engine, const Job& job, std::vector<FileJob>& messages) {
  if (job.status == JobStatus::Processing) {
    TRY_ASSIGN(const auto ends, store::count_ended_read(*engine.store, job.id));
    if (ends) engine_log()->warn("recovery: job {}: the program ended while its file was read", job.id);
    if (ends && *ends >= kMostReadEnds) {
      const JobStatus from[] = {job.status};
      return store::fail_job_if(*engine.store, job.id, from, std::string(kReadEndedProgram));
    }
  }
  if (path_exists(job.current_path)) {
    messages.push_back(requeue(engine, job, job.current_path));
    return true;
  }
  return fail_disappeared(engine, job);
}

// Settles the move the job recorded as in flight, whoever asked for it (a
// rename, a conversion's original, an undo): afterwards there is one visible
// copy and no hidden file, and the answer says where the document is.
platform::MoveSettled settle_recorded_move(const Job& job, const store::MoveRecord& move) {
  auto settled = platform::settle_move(*move.from, *move.to, move.source);
  if (settled.path.empty()) {
    engine_log()->info("recovery: job {}: its move of {} to {} was cut off; the document is at no place",
                       job.id, log::path(*move.from), log::path(*move.to));
  } else {
    engine_log()->info("recovery: job {}: its move of {} to {} was cut off; the document is at {}", job.id,
                       log::path(*move.from), log::path(*move.to), settled.path);
  }
  return settled;
}

// A conversion's file that a recorded move was carrying: its row says
// where the document is now.
Result<bool> settle_conversion_file(store::Store& db, const Job& job, const store::MoveRecord& move) {
  const platform::MoveSettled settled = settle_recorded_move(job, move);
  if (move.conversion_file && settled.place != platform::MoveSettled::Place::Nowhere)
    TRY_APPLIED(store::set_conversion_file_path_if(db, *move.conversion_file, job.status, settled.path));
  return store::end_move_if(db, job.id, job.status);
}

// Deletes the temporary outputs of this job's conversion in `folders`;
// true when there were any (the conversion had not placed every output).
bool remove_conversion_temporaries(const std::vector<fs::path>& folders, int64_t job_id) {
  std::string prefix = fmt::format(".tarnel-convert-{}-", job_id);
  bool found = false;
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (name.starts_with(prefix) && name.ends_with(".tmp")) {
        found = true;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
      }
    }
  }
  return found;
}

bool details_say_convert(const Job& job) {
  if (!job.details || !job.details->is_object()) return false;
  auto method = job.details->find("method");
  return method != job.details->end() && method->is_string() && method->get<std::string>() == "convert";
}

// Case A: an automatic conversion after a rename was under way.
Result<bool> recover_conversion(Engine& engine, const Job& job, const std::optional<store::MoveRecord>& move,
                                std::vector<FileJob>& messages) {
  store::Store& db = *engine.store;
  const JobStatus was = job.status;
  // An original cut off on its way into "Originals" first: its row then
  // says where it is, as everything below reads it.
  if (move && move->from) TRY_APPLIED(settle_conversion_file(db, job, *move));
  TRY_ASSIGN(auto rows, store::list_conversion_files(db, job.id));
  std::vector<fs::path> folders;
  std::optional<fs::path> kept_output;
  std::vector<store::ConversionFile> kept_outputs;
  bool has_original = false;
  bool lost_output = false;
  for (const auto& row : rows) {
    folders.push_back(fs::path(row.path).parent_path());
    if (row.role == store::ConversionRole::Original) {
      has_original = true;
      if (store::file_identity_matches(row.path, row.file_id) || !row.home) continue;
      if (path_exists(*row.home)) TRY_APPLIED(store::set_conversion_file_path_if(db, row.id, was, *row.home));
      continue;
    }
    if (store::file_identity_matches(row.path, row.file_id)) {
      if (!kept_output) kept_output = fs::path(row.path);
      kept_outputs.push_back(row);
    } else {
      lost_output = true;
      TRY_APPLIED(store::delete_conversion_file_if(db, row.id, was));
    }
  }
  if (job.target_path) folders.push_back(fs::path(*job.target_path).parent_path());
  bool had_temporaries = remove_conversion_temporaries(folders, job.id);

  // The original is recorded only after every output was placed. Without it,
  // an output that did not arrive or a temporary still waiting for its name
  // means the conversion stopped halfway: what it placed is not the whole
  // result, so it goes to the Trash and the file is processed again.
  // An output the Trash refuses stays recorded, and the job then settles on
  // what is left rather than leaving a file nobody knows about.
  if (kept_output && !has_original && (lost_output || had_temporaries)) {
    kept_output.reset();
    for (const auto& output : kept_outputs) {
      auto trashed = platform::move_to_recycle_bin(output.path);
      if (trashed.ok()) {
        TRY_APPLIED(store::delete_conversion_file_if(db, output.id, was));
      } else {
        engine_log()->warn("recovery: {} could not go to the Trash: {}", log::path(output.path),
                           trashed.error());
        if (!kept_output) kept_output = fs::path(output.path);
      }
    }
  }

  if (!kept_output) {
    TRY_APPLIED(store::clear_job_conversion_if(db, job.id, was));
    if (details_say_convert(job)) return store::delete_job_if(db, job.id, was);
    return requeue_or_fail(engine, job, messages);
  }
  if (!has_original && path_exists(job.current_path)) {
    TRY_APPLIED(store::insert_conversion_file_if(db, job.id, was, store::ConversionRole::Original,
                                                 job.current_path, platform::file_identity(job.current_path),
                                                 fs::path(job.current_path)));
  }
  return store::mark_job_renamed_if(db, job.id, was, *kept_output, std::string(kRecovered));
}

// Case B: a rename's move was under way. Finished when the document is at
// the target, processed again where it is when it stayed, failed when it is
// nowhere.
Result<bool> recover_move(Engine& engine, const Job& job, const store::MoveRecord& move,
                          std::vector<FileJob>& messages) {
  const platform::MoveSettled settled = settle_recorded_move(job, move);
  switch (settled.place) {
    case platform::MoveSettled::Place::To:
      return store::mark_job_renamed_if(*engine.store, job.id, job.status, settled.path,
                                        std::string(kRecovered));
    case platform::MoveSettled::Place::From:
      // Its place is known now, perhaps a numbered name beside its own (a
      // save took that): the job says so at once, for Activity, the
      // connector and a recovery after another cut, not only once the file
      // is processed again.
      TRY_APPLIED(store::end_move_stayed_if(*engine.store, job.id, job.status, settled.path));
      messages.push_back(requeue(engine, job, settled.path));
      return true;
    case platform::MoveSettled::Place::Nowhere:
      break;
  }
  return fail_disappeared(engine, job);
}

// Case D: an undo was under way. Its move in flight is settled, then the
// undo is finished (what it had done stays, the rest is done now) or, when
// it cannot be, taken back to "renamed" as any refusal of undo is; it is
// never left failed. A rename's undo whose document is found at its old
// name is over.
Result<bool> recover_undo(Engine& engine, const Job& job, const store::MoveRecord& move) {
  store::Store& db = *engine.store;
  const bool conversion = job.convert_format && !job.convert_format->empty();
  if (move.from) {
    if (conversion) {
      TRY_APPLIED(settle_conversion_file(db, job, move));
    } else {
      const platform::MoveSettled settled = settle_recorded_move(job, move);
      using Place = platform::MoveSettled::Place;
      if (settled.place == Place::To)
        return store::mark_job_undone_if(db, job.id, job.status, settled.path,
                                         std::string(pipeline::kRenameUndone));
      // Given back under another name (its own was taken meanwhile): the job
      // is renamed there, and undo can be asked for again.
      if (settled.place == Place::From && settled.path != fs::path(job.current_path))
        return store::mark_job_renamed_if(db, job.id, job.status, settled.path, std::nullopt);
      // Still at its renamed path, perhaps as the copy a kill left of what a
      // program wrote as it went: the job takes the identity of the file
      // there before the undo goes on, or the undo would take it for
      // another file.
      if (settled.place == Place::From) {
        TRY_APPLIED(store::end_move_stayed_if(db, job.id, job.status, settled.path));
      } else {
        TRY_APPLIED(store::end_move_if(db, job.id, job.status));
      }
    }
  }
  auto resumed = pipeline::resume_undo(db, job.id);
  if (!resumed.ok()) {
    if (resumed.error().kind() != AppError::Kind::Invalid) return std::move(resumed).error();
    engine_log()->warn("recovery: job {}: its undo was taken back: {}", job.id, resumed.error());
  } else {
    engine_log()->info("recovery: job {}: its undo was finished", job.id);
  }
  return true;
}

#undef TRY_APPLIED

// Whether a place the job's recovery would look at is on a drive that is
// not there now.
bool on_missing_drive(const Job& job, const std::optional<store::MoveRecord>& move,
                      const platform::MountTables& tables) {
  std::vector<fs::path> places = {fs::path(job.current_path)};
  if (job.target_path) places.emplace_back(*job.target_path);
  if (move && move->from) places.emplace_back(*move->from);
  if (move && move->to) places.emplace_back(*move->to);
  return std::any_of(places.begin(), places.end(), [&](const fs::path& place) {
    return platform::is_on_missing_drive(place, tables, job.file_id);
  });
}

}  // namespace

void recover_interrupted_jobs(Engine& engine) {
  std::lock_guard one_pass(engine.recovery_mutex);
  const JobStatus statuses[] = {JobStatus::Processing, JobStatus::Renaming};
  std::vector<FileJob> messages;
  std::optional<platform::MountTables> tables;
  auto run = [&]() -> Result<void> {
    TRY_ASSIGN(auto jobs, store::query_jobs(*engine.store, std::span<const JobStatus>(statuses),
                                            std::numeric_limits<int64_t>::max()));
    for (const auto& job : jobs) {
      // A path another writer stored as bytes that are not UTF-8 reads
      // repaired, and names some other file or none: nothing is checked,
      // moved or processed again by it.
      if (job.paths_repaired) {
        engine_log()->warn("recovery: job {} has a stored path that is not valid UTF-8; left as it is",
                           job.id);
        continue;
      }
      // Work that a live actor holds (the connector's undo, an approval in
      // this process) is no interruption; it finishes on its own. What an
      // actor that ended left behind is recovered below.
      TRY_ASSIGN(const bool live, store::job_held_by_live_actor(*engine.store, job.id));
      if (live) {
        engine_log()->debug("recovery: job {} is held by a running actor; left to it", job.id);
        continue;
      }
      bool applied = false;
      std::optional<store::MoveRecord> move;
      if (job.status == JobStatus::Renaming) {
        TRY_ASSIGN(move, store::find_move(*engine.store, job.id));
      }
      // A stick pulled with the job's files on it (its folder left behind,
      // empty): they are away, not gone. Nothing of the job is settled
      // until a round sees the stick back.
      if (!tables) tables = platform::read_mount_tables();
      if (on_missing_drive(job, move, *tables)) {
        engine_log()->info("recovery: job {}: its drive is not there; left until it is back", job.id);
        continue;
      }
      if (move && move->purpose == store::MovePurpose::Undo) {
        TRY_ASSIGN(applied, recover_undo(engine, job, *move));
      } else if (job.status == JobStatus::Renaming && job.convert_format) {
        TRY_ASSIGN(applied, recover_conversion(engine, job, move, messages));
      } else if (move && move->from) {
        TRY_ASSIGN(applied, recover_move(engine, job, *move, messages));
      } else {
        TRY_ASSIGN(applied, requeue_or_fail(engine, job, messages));
      }
      if (!applied)
        engine_log()->info("recovery: job {} changed meanwhile; left as another actor left it", job.id);
    }
    return {};
  };
  auto ran = run();
  // After the jobs: their recovery tells a conversion stopped halfway by the
  // temporaries it left, and this removes every one a run that ended left,
  // wherever it was (the write probe, an output not yet placed).
  if (const int removed = convert::remove_left_temporaries(*engine.store); removed > 0)
    engine_log()->info("recovery: {} temporary files of interrupted conversions were removed", removed);
  if (!ran.ok()) {
    engine_log()->error("recovery failed: {}", ran.error());
    for (const auto& message : messages) engine.store->release_job(*message.job_id);
    return;
  }
  for (auto& message : messages) {
    const int64_t id = *message.job_id;
    if (!engine.job_sender->send(std::move(message))) engine.store->release_job(id);
  }
}

void catch_up_folders(Engine& engine) {
  auto settings = store::load_settings(*engine.store);
  if (!settings.ok()) return;
  auto folders = store::list_watched_folders(*engine.store);
  if (!folders.ok()) return;
  if (settings->monitoring_paused) return;

  for (const auto& folder : *folders) {
    if (!folder.enabled || !folder.available || !folder.last_active_at) continue;
    int64_t threshold = std::max<int64_t>(0, *folder.last_active_at - engine.catch_up_margin.count());
    int64_t threshold_ns = threshold * 1'000'000'000;

    std::error_code ec;
    fs::directory_iterator it(folder.path, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path& path = it->path();
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
      if (platform::unix_ns(st.st_mtim) < threshold_ns) continue;
      if (ignore_reason(path)) continue;
      note_file_event(engine, path, folder.id);
    }
  }
}

void run_recovery_thread(std::weak_ptr<Engine> weak) {
  platform::set_current_thread_name("tarnel-recovery");
  auto last_round = Clock::now();
  while (true) {
    {
      auto engine = weak.lock();
      if (!engine) return;
      const bool round = Clock::now() - last_round >= engine->heartbeat_every;
      if (engine->recovery_due.exchange(false) || round) {
        last_round = Clock::now();
        recover_interrupted_jobs(*engine);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

void run_startup_thread(std::shared_ptr<Engine> engine) {
  platform::set_current_thread_name("tarnel-startup");
  recover_interrupted_jobs(*engine);
  catch_up_folders(*engine);
  reconfigure_watcher(engine);
}

}  // namespace tarnel::engine
