// Watcher reconfiguration. The old watcher is always stopped with the watch
// lock released: stopping waits for its event thread, and that thread may be
// waiting for the watch lock inside the event handler.
#include "engine/reconfigure.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "engine/watch_events.h"
#include "platform/os_error.h"
#include "store/folders.h"
#include "store/settings_store.h"

namespace tarnel::engine {

void reconfigure_watcher(const std::shared_ptr<Engine>& engine) {
  auto settings = store::load_settings(*engine->store);
  if (!settings.ok()) {
    engine_log()->error("reconfigure: {}", settings.error());
    return;
  }
  auto folders = store::list_watched_folders(*engine->store);
  if (!folders.ok()) {
    engine_log()->error("reconfigure: {}", folders.error());
    return;
  }

  std::vector<WatchedEntry> targets;
  // Folders that cannot be found now, with the reason: one that was watched
  // until now (renamed, deleted or unmounted meanwhile) is reported once, so
  // the user learns why its files are no longer noticed.
  std::vector<std::pair<int64_t, std::string>> missing;
  if (!settings->monitoring_paused) {
    for (const auto& folder : *folders) {
      if (!folder.enabled) continue;
      if (folder.available) {
        targets.push_back({folder.id, folder.path});
        continue;
      }
      std::error_code ec;
      (void)std::filesystem::status(folder.path, ec);
      const std::string reason = platform::os_error(ec ? ec.value() : ENOTDIR).display();
      missing.emplace_back(folder.id, fmt::format("Cannot watch {}: {}", folder.path, reason));
    }
  }

  std::unique_ptr<platform::FolderWatcher> old;
  {
    std::lock_guard lock(engine->watch_mutex);
    old = std::move(engine->watch.watcher);
  }
  old.reset();

  std::vector<int64_t> newly_watched;
  std::vector<int64_t> watched_ids;
  std::unique_ptr<platform::FolderWatcher> superseded;
  {
    std::lock_guard lock(engine->watch_mutex);
    WatchState& watch = engine->watch;
    for (const auto& target : targets) {
      bool present = std::any_of(watch.watched.begin(), watch.watched.end(),
                                 [&](const WatchedEntry& e) { return e.id == target.id; });
      if (!present) newly_watched.push_back(target.id);
    }
    // A concurrent call may have put its watcher here since the first hold.
    superseded = std::move(watch.watcher);
    std::vector<std::string> lost;
    for (const auto& [id, error] : missing)
      if (std::any_of(watch.watched.begin(), watch.watched.end(),
                      [&](const WatchedEntry& e) { return e.id == id; }))
        lost.push_back(error);
    watch.watched.clear();
    watch.errors = std::move(lost);

    if (!targets.empty()) {
      std::weak_ptr<Engine> weak = engine;
      auto created = platform::FolderWatcher::create(
          [weak](const Result<platform::WatchEvent>& event) { handle_watcher_event(weak, event); });
      if (!created.ok()) {
        watch.errors.push_back(fmt::format("File watcher could not start: {}", created.error().display()));
      } else {
        auto watcher = std::move(created).value();
        for (const auto& target : targets) {
          auto added = watcher->add_folder(target.path);
          if (added.ok()) {
            watch.watched.push_back(target);
          } else {
            watch.errors.push_back(
                fmt::format("Cannot watch {}: {}", target.path.string(), added.error().display()));
          }
        }
        watch.watcher = std::move(watcher);
      }
    }
    for (const auto& entry : watch.watched) watched_ids.push_back(entry.id);
  }
  superseded.reset();

  auto is_watched = [&](std::optional<int64_t> id) {
    return id && std::find(watched_ids.begin(), watched_ids.end(), *id) != watched_ids.end();
  };
  {
    std::lock_guard lock(engine->pending_mutex);
    std::erase_if(engine->pending, [&](const auto& item) { return !is_watched(item.second.folder_id); });
  }

  std::erase_if(newly_watched, [&](int64_t id) { return !is_watched(id); });
  if (!newly_watched.empty()) {
    auto stamped = store::mark_folders_active(*engine->store, newly_watched, unix_seconds_now());
    if (!stamped.ok()) engine_log()->error("heartbeat: {}", stamped.error());
  }
  engine->notify_change();
}

}  // namespace tarnel::engine
