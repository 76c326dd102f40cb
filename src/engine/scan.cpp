// The folder scan and its start.
#include "engine/scan.h"

#include <sys/stat.h>

#include <system_error>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "engine/watch_events.h"
#include "pipeline/screening.h"
#include "platform/file_identity.h"
#include "platform/file_read.h"
#include "platform/os_error.h"
#include "platform/threads.h"
#include "store/job_queries.h"

namespace tarnel::engine {

namespace fs = std::filesystem;

namespace {

// Walks one folder on a detached thread, sorts its entries by verdict and sends those worth a job
// to the worker. Starting a scan puts a progress record in place under scan_mutex; the walk adds
// its verdicts to that record, and marking it done lets the next scan start. Cancelling goes
// through a flag that the walk polls between entries.
enum class Verdict { Ignored, Known, Queued, Stop };

Verdict classify_and_queue(Engine& engine, const fs::path& path, int64_t folder_id) {
  struct stat st {};
  // lstat looks at a link itself, so links are dropped here, although the stabilizer follows them.
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return Verdict::Ignored;
  if (ignore_reason(path)) return Verdict::Ignored;
  // Hidden (a leading dot) and anything that is not a regular file (FIFO,
  // socket, device) are what the scan must never open.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Verdict::Ignored;
  if (path.filename().native().starts_with(".")) return Verdict::Ignored;
  auto head = platform::read_file_head(path, pipeline::kHeadBytes);
  // A file this user may not read is queued all the same: its job says so,
  // where ignoring it would leave the user wondering.
  if (!head.ok() && !platform::is_permission_denied(head.error())) return Verdict::Ignored;
  // An unreadable file has no head to screen, so it skips this test and goes on to the lookup.
  if (head.ok() && !std::holds_alternative<extract::FileKind>(pipeline::screen_file_kind(path, *head)))
    return Verdict::Ignored;
  auto known = store::is_known_file(*engine.store, platform::read_file_facts(path), path);
  // A failed lookup counts as known too, so the file is not queued on a guess.
  if (!known.ok() || *known) return Verdict::Known;
  FileJob job{.folder_id = folder_id, .job_id = std::nullopt, .path = path, .from_scan = true};
  return engine.job_sender->send(std::move(job)) ? Verdict::Queued : Verdict::Stop;
}

void finish(Engine& engine, bool cancelled) {
  {
    std::lock_guard lock(engine.scan_mutex);
    if (engine.scan) {
      engine.scan->done = true;
      if (cancelled) engine.scan->cancelled = true;
    }
  }
  // Called with scan_mutex released, so a callback that takes it to read the progress does not
  // deadlock.
  engine.notify_change();
}

}  // namespace

void scan_watched_folder(const fs::path& folder, int64_t folder_id, Engine& engine) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) {
    engine_log()->error("scan {}: {}", folder, platform::os_error(ec.value()));
    finish(engine, false);
    return;
  }
  uint64_t entry_number = 0;
  for (; !ec && it != end; it.increment(ec), ++entry_number) {
    if (engine.cancel_requested) {
      finish(engine, true);
      return;
    }
    Verdict verdict = classify_and_queue(engine, it->path(), folder_id);
    // Leaves before the counting below, so an entry that could not be sent is not counted as
    // examined.
    if (verdict == Verdict::Stop) break;
    {
      std::lock_guard lock(engine.scan_mutex);
      if (engine.scan) {
        engine.scan->examined += 1;
        if (verdict == Verdict::Ignored) engine.scan->ignored += 1;
        if (verdict == Verdict::Known) engine.scan->known += 1;
        if (verdict == Verdict::Queued) engine.scan->queued += 1;
      }
    }
    // The number starts at 0, so 49 is the 50th entry and 99 the 100th.
    if (entry_number % 50 == 49) engine.notify_change();
  }
  finish(engine, false);
}

Result<void> start_folder_scan(const std::shared_ptr<Engine>& engine, int64_t folder_id,
                               const fs::path& folder) {
  {
    std::lock_guard lock(engine->scan_mutex);
    // Checked and replaced under one hold of the lock, so two callers cannot both start a scan.
    if (engine->scan && !engine->scan->done) return AppError::invalid("A scan is already running.");
    engine->scan = ScanProgress{.folder = folder.string()};
  }
  // Cleared after the refusal above, so a refused start does not wipe a cancel meant for the
  // running scan, and before the thread starts, or an old request would end the new scan at once.
  engine->cancel_requested = false;
  try {
    // The captures are copies: the detached thread outlives this call, and its shared_ptr keeps
    // the engine alive until the scan ends.
    platform::start_program_thread([engine, folder_id, folder] {
      platform::set_current_thread_name("tarnel-scan");
      scan_watched_folder(folder, folder_id, *engine);
    }).detach();
  } catch (const std::system_error& e) {
    std::lock_guard lock(engine->scan_mutex);
    // No thread will mark this record done, and left open it would make later starts be refused.
    if (engine->scan) engine->scan->done = true;
    return AppError::io(fmt::format("spawn scan: {}", platform::os_error_text(e.code().value())),
                        e.code().value());
  }
  return {};
}

void cancel_scan(Engine& engine) {
  engine.cancel_requested = true;
}

}  // namespace tarnel::engine
