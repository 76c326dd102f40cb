// The engine record's construction and the status snapshot.
#include "engine/engine.h"

#include <algorithm>

namespace tarnel::engine {

Engine::Engine(std::shared_ptr<store::Store> store_, std::function<void()> on_change_, ProcessFile process_)
    : job_sender(std::make_shared<JobChannel>(kJobChannelCapacity)),
      store(std::move(store_)),
      on_change(std::move(on_change_)),
      process(std::move(process_)) {}

Engine::~Engine() {
  job_sender->close();
}

EngineStatus engine_status_snapshot(Engine& engine) {
  EngineStatus status;
  std::lock_guard watch(engine.watch_mutex);
  std::lock_guard pending(engine.pending_mutex);
  std::lock_guard scan(engine.scan_mutex);
  status.watched_folders = engine.watch.watched.size();
  status.pending_files = engine.pending.size();
  // Under the pending lock, under which the stabilizer moves a file from the
  // table to the channel: a file is counted in one of the two, never both.
  status.reading_files = engine.job_sender->unfinished();
  status.errors = engine.watch.errors;
  // Only while a file still waits for room: one deleted meanwhile leaves
  // nothing to wait for.
  if (engine.data_folder_full &&
      std::any_of(engine.pending.begin(), engine.pending.end(),
                  [](const auto& entry) { return entry.second.store_failures > 0; }))
    status.errors.emplace_back(kDataFolderFull);
  status.scan = engine.scan;
  return status;
}

int64_t unix_seconds_now() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return seconds < 0 ? 0 : seconds;
}

log::Logger engine_log() {
  return log::get("tarnel_lib::engine");
}

}  // namespace tarnel::engine
