// The watcher's event handler, the ignore filter and the pending-table
// updates made by events.
#include "engine/watch_events.h"

#include <array>
#include <system_error>

#include "common/ascii.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "platform/file_identity.h"
#include "store/job_queries.h"

namespace tarnel::engine {

namespace fs = std::filesystem;
using platform::WatchEvent;
using platform::WatchEventKind;
using platform::WatchRenameMode;

namespace {

constexpr std::array<std::string_view, 11> kPartialExtensions = {
    "tmp",     "!ut",      "part",     "temp",       "aria2",     "crswap",
    "partial", "download", "filepart", "crdownload", "opdownload"};

}  // namespace

std::optional<std::string_view> ignore_reason(const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
  std::string name = unicode::to_lower(utf8_lossy(path.filename().native()));

  // A leading dot starts no extension: ".profile" and ".." have none.
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) {
    std::string_view extension = std::string_view(name).substr(dot + 1);
    for (auto partial : kPartialExtensions) {
      if (extension == partial) return "partial or temporary download";
    }
  }
  if (name.starts_with("~$") || name.starts_with(".~") || name.starts_with(".")) {
    return "temporary or hidden file";
  }
  if (name == "thumbs.db" || name == "desktop.ini") return "system file";
  return std::nullopt;
}

bool path_texts_equal_ascii_ci(const fs::path& a, const fs::path& b) {
  std::string x = utf8_lossy(a.native());
  std::string y = utf8_lossy(b.native());
  return equal_ascii_ci(x, y);
}

void forget_pending_file(PendingTable& pending, const fs::path& path) {
  pending.erase(path);
}

namespace {

// Whether a file the table does not hold yet is the program's own: what a
// rename, a conversion or an undo of this process or the other one placed
// there, or is placing right now. It never waits as a download, nor is it
// counted as one. A store that cannot answer leaves it to the worker, which
// asks again before it makes a job.
bool is_own_file(Engine& engine, const fs::path& path) {
  auto known = store::is_known_file(*engine.store, platform::read_file_facts(path), path);
  return known.ok() && *known;
}

// Whether `path` is a folder itself, not a link to one: a link is a name
// the stabilizer looks at as it looks at any other.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// Inserts or refreshes the entry of `path`.
void put_pending_file(Engine& engine, const fs::path& path, std::optional<int64_t> folder_id) {
  auto now = Clock::now();
  bool inserted = false;
  {
    std::lock_guard lock(engine.pending_mutex);
    auto [it, is_new] = engine.pending.try_emplace(path);
    inserted = is_new;
    PendingFile& entry = it->second;
    if (inserted) {
      entry.first_seen = now;
      entry.folder_id = folder_id;
    }
    // Whatever the stabilizer saw of the file before this event is stale.
    entry.last_size.reset();
    entry.last_modified_ns.reset();
    entry.stable_count = 0;
    entry.next_check = now + engine.settle;
    entry.events += 1;
  }
  // A file that has just arrived is on the page at once, as waiting.
  if (inserted) engine.notify_change();
}

}  // namespace

void note_file_event(Engine& engine, const fs::path& path, std::optional<int64_t> folder_id) {
  bool noted = false;
  {
    std::lock_guard lock(engine.pending_mutex);
    noted = engine.pending.contains(path);
  }
  // Asked once per file, outside the lock, and not again for each write
  // of a download that is already waiting. A folder made in a watched
  // folder is no document (watches are not recursive), and never waits as
  // a download.
  if (!noted && (is_folder(path) || is_own_file(engine, path))) return;
  put_pending_file(engine, path, folder_id);
}

void on_watched_path_event(Engine& engine, const fs::path& path) {
  if (ignore_reason(path)) return;
  if (!path.has_parent_path() || !path.has_filename()) return;
  fs::path parent = path.parent_path();

  std::optional<int64_t> folder_id;
  {
    std::lock_guard lock(engine.watch_mutex);
    for (const auto& entry : engine.watch.watched) {
      if (path_texts_equal_ascii_ci(entry.path, parent)) {
        folder_id = entry.id;
        break;
      }
    }
  }
  if (folder_id) note_file_event(engine, path, folder_id);
}

void handle_watcher_event(const std::weak_ptr<Engine>& weak, const Result<WatchEvent>& event) {
  if (!event.ok()) return;
  auto engine = weak.lock();
  if (!engine) return;
  const WatchEvent& e = *event;

  switch (e.kind) {
    case WatchEventKind::Access:
      return;
    case WatchEventKind::Remove: {
      std::lock_guard lock(engine->pending_mutex);
      for (const auto& path : e.paths) forget_pending_file(engine->pending, path);
      return;
    }
    case WatchEventKind::ModifyName:
      if (e.rename == WatchRenameMode::From) {
        std::lock_guard lock(engine->pending_mutex);
        for (const auto& path : e.paths) forget_pending_file(engine->pending, path);
        return;
      }
      if (e.rename == WatchRenameMode::Both) {
        if (e.paths.empty()) return;
        {
          std::lock_guard lock(engine->pending_mutex);
          forget_pending_file(engine->pending, e.paths[0]);
        }
        if (e.paths.size() > 1) on_watched_path_event(*engine, e.paths[1]);
        return;
      }
      break;
    default:
      break;
  }
  for (const auto& path : e.paths) on_watched_path_event(*engine, path);
}

}  // namespace tarnel::engine
