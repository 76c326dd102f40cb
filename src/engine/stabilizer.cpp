// Stability checks of pending files and the folder-activity heartbeat.
#include "engine/stabilizer.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "platform/file_lease.h"
#include "platform/file_time.h"
#include "platform/os_error.h"
#include "platform/threads.h"
#include "store/folders.h"

namespace tarnel::engine {

namespace fs = std::filesystem;

namespace {

struct DueFile {
  fs::path path;
  std::optional<int64_t> folder_id;
  uint64_t events = 0;
};

enum class Presence { Gone, Busy, Present };

struct Observation {
  Presence presence = Presence::Gone;
  uint64_t size = 0;
  int64_t modified_ns = 0;
};

bool exists_no_follow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Observation observe(const fs::path& path) {
  Observation seen;
  struct stat st {};
  // Links followed: a link in a watched folder stands for its document. Only
  // a non-empty regular file can be a document (a FIFO must never be opened).
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return seen;
  for (const char* suffix : {".crdownload", ".part", ".download"}) {
    if (exists_no_follow(path.native() + suffix)) {
      seen.presence = Presence::Busy;
      return seen;
    }
  }
  seen.presence = Presence::Present;
  seen.size = static_cast<uint64_t>(st.st_size);
  seen.modified_ns = platform::unix_ns(st.st_mtim);
  return seen;
}

Clock::duration backoff(const Engine& engine, uint32_t failures) {
  auto delay = engine.settle * (int64_t{1} << std::min<uint32_t>(failures, 6));
  return std::min<Clock::duration>(delay, std::chrono::seconds(30));
}

void heartbeat(Engine& engine) {
  std::vector<int64_t> ids;
  {
    std::lock_guard lock(engine.watch_mutex);
    for (const auto& entry : engine.watch.watched) ids.push_back(entry.id);
  }
  if (ids.empty()) return;
  auto stamped = store::mark_folders_active(*engine.store, ids, unix_seconds_now());
  if (!stamped.ok()) engine_log()->error("heartbeat: {}", stamped.error());
}

}  // namespace

void stabilize_due_files(Engine& engine, Clock::time_point now) {
  std::vector<DueFile> due;
  {
    std::lock_guard lock(engine.pending_mutex);
    for (const auto& [path, entry] : engine.pending) {
      if (entry.next_check <= now) due.push_back({path, entry.folder_id, entry.events});
    }
  }

  bool handed_over = false;
  for (const auto& file : due) {
    Observation seen = observe(file.path);

    // The open test needs the file unlocked, so decide under the lock whether
    // it is due, test outside it, and apply the result under the lock again.
    bool try_open = false;
    {
      std::lock_guard lock(engine.pending_mutex);
      auto it = engine.pending.find(file.path);
      if (it == engine.pending.end() || it->second.events != file.events) continue;
      PendingFile& entry = it->second;
      if (seen.presence == Presence::Gone) {
        engine.pending.erase(it);
        continue;
      }
      entry.next_check = now + engine.settle;
      if (seen.presence == Presence::Busy) {
        entry.stable_count = 0;
        entry.last_size.reset();
        entry.last_modified_ns.reset();
        continue;
      }
      if (entry.last_size == seen.size && entry.last_modified_ns == seen.modified_ns) {
        entry.stable_count += 1;
      } else {
        entry.stable_count = 0;
        entry.last_size = seen.size;
        entry.last_modified_ns = seen.modified_ns;
      }
      if (entry.stable_count < engine.stable_checks) continue;
      if (Clock::now() - entry.first_seen < engine.min_age) continue;
      try_open = true;
    }
    if (!try_open) continue;

    const auto opened = platform::check_opens_for_reading(file.path);
    // A file this user may not read is not in use: waiting changes nothing,
    // and the job the worker makes for it says why it is left alone.
    const bool release = opened.ok() || platform::is_permission_denied(opened.error());

    std::lock_guard lock(engine.pending_mutex);
    auto it = engine.pending.find(file.path);
    if (it == engine.pending.end() || it->second.events != file.events) continue;
    PendingFile& entry = it->second;
    if (release) {
      FileJob job{.folder_id = entry.folder_id,
                  .job_id = std::nullopt,
                  .path = file.path,
                  .from_scan = entry.from_scan,
                  .store_failures = entry.store_failures};
      SendStatus sent = engine.job_sender->try_send(job);
      // Full: the entry stays with the next check just set and is offered
      // again then. Closed: nobody will ever take it.
      if (sent != SendStatus::Full) engine.pending.erase(it);
      handed_over = handed_over || sent == SendStatus::Sent;
      continue;
    }
    if (Clock::now() - entry.first_seen > engine.give_up_after) {
      engine_log()->warn("{} stayed in use; giving up", file.path);
      engine.pending.erase(it);
      continue;
    }
    entry.open_failures += 1;
    entry.next_check = now + backoff(engine, entry.open_failures);
  }
  // The page moves the files from waiting to being read.
  if (handed_over) engine.notify_change();
}

void hold_back_new_file(Engine& engine, const FileJob& job) {
  const auto now = Clock::now();
  std::lock_guard lock(engine.pending_mutex);
  auto [it, inserted] = engine.pending.try_emplace(job.path);
  PendingFile& entry = it->second;
  // An event since the release made the entry anew: it is checked as any
  // new one, and only the count of refusals is carried over.
  entry.store_failures = job.store_failures + 1;
  entry.from_scan = entry.from_scan || job.from_scan;
  if (!inserted) return;
  entry.first_seen = now;
  entry.folder_id = job.folder_id;
  entry.next_check = now + backoff(engine, entry.store_failures);
}

void run_stabilizer_thread(std::weak_ptr<Engine> weak) {
  platform::set_current_thread_name("tarnel-stabilizer");
  auto last_heartbeat = Clock::now();
  while (true) {
    std::chrono::milliseconds pause{250};
    {
      auto engine = weak.lock();
      if (!engine) return;
      auto now = Clock::now();
      stabilize_due_files(*engine, now);
      if (Clock::now() - last_heartbeat >= engine->heartbeat_every) {
        last_heartbeat = Clock::now();
        heartbeat(*engine);
      }
      pause = std::min(pause, engine->settle);
    }
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace tarnel::engine
