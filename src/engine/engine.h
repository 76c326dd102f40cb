// The folder-watching engine's shared state: the job channel to the worker,
// the settle timings, the pending-file table, the watch state, the progress
// of a folder scan. Five threads meet here (the watcher's event thread, the
// stabilizer, the worker, the start-up thread and a scan thread) and the
// commands and the status snapshot read parts of it.
//
// Locks: `watch_mutex`, `pending_mutex`, `scan_mutex` (and the store's own).
// Each is held only for short bookkeeping, never across a file-system call
// or a store call, and never while `on_change` runs. Only the status
// snapshot holds more than one, always in the order watch, pending, scan.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/log.h"
#include "common/result.h"
#include "engine/job_channel.h"
#include "platform/watcher.h"
#include "store/jobs.h"
#include "store/settings.h"
#include "store/store.h"

namespace tarnel::engine {

using Clock = std::chrono::steady_clock;

// One message to the worker.
struct FileJob {
  std::optional<int64_t> folder_id;
  std::optional<int64_t> job_id;  // an existing job to process again
  std::filesystem::path path;
  bool from_scan = false;
  // Set by the start-up recovery: the status the job was interrupted in
  // (processing or renaming). The worker resets or fails the job only while
  // it still has that status, so a job another actor settled meanwhile (an
  // undo in the connector) keeps what it has. A retry requested by the user
  // only resets a job still in a retryable status, so an approval or undo
  // that started meanwhile is never overwritten.
  std::optional<store::JobStatus> recovered_from = std::nullopt;
  // A new file only: how often its job could not be made before (the
  // database refused, its disk full), which sets how long it waits next.
  uint32_t store_failures = 0;
};

inline constexpr size_t kJobChannelCapacity = 256;
using JobChannel = BoundedChannel<FileJob>;

// A file seen by the watcher or the catch-up and not yet released.
struct PendingFile {
  std::optional<uint64_t> last_size;
  std::optional<int64_t> last_modified_ns;
  Clock::time_point first_seen;
  Clock::time_point next_check;
  std::optional<int64_t> folder_id;
  uint64_t events = 0;  // bumped by every event; tells the stabilizer the entry changed meanwhile
  uint32_t stable_count = 0;
  uint32_t open_failures = 0;   // not reset by new events
  uint32_t store_failures = 0;  // its job could not be made; not reset by new events
  bool from_scan = false;       // held back after a scan found it: it waits for approval as such
};

// Keyed by the path as the event spelled it (component-wise comparison, so
// two letter cases are two entries).
using PendingTable = std::unordered_map<std::filesystem::path, PendingFile>;

// The progress of the folder scan that runs or ran last, shown on the page.
struct ScanProgress {
  std::string folder;
  uint64_t examined = 0;
  uint64_t queued = 0;
  uint64_t known = 0;
  uint64_t ignored = 0;
  uint64_t analyzed = 0;
  bool done = false;
  bool cancelled = false;
  bool operator==(const ScanProgress&) const = default;
};

struct WatchedEntry {
  int64_t id = 0;
  std::filesystem::path path;
};

struct WatchState {
  std::unique_ptr<platform::FolderWatcher> watcher;  // dropping it stops its thread
  std::vector<WatchedEntry> watched;                 // in the order of the watched-folder table
  std::vector<std::string> errors;  // "Cannot watch {}: {}", "File watcher could not start: {}"
};

// What the worker hands the pipeline for one file: the job, the path, and
// what the file was when its job was created or reset.
struct ProcessRequest {
  int64_t job_id = 0;
  std::filesystem::path path;
  std::optional<std::string> file_id;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  bool from_scan = false;
};

// Processes one file and writes its outcome to the job; an error leaves the
// job for the worker to mark failed.
using ProcessFile = std::function<Result<void>(store::Store&, const store::Settings&, const ProcessRequest&)>;

struct Engine {
  Engine(std::shared_ptr<store::Store> store, std::function<void()> on_change, ProcessFile process);
  // Closes the job channel: the engine holds the only sending end.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::shared_ptr<JobChannel> job_sender;

  // Timings; fixed before the threads start.
  std::chrono::milliseconds settle{500};
  std::chrono::milliseconds min_age{1500};
  std::chrono::milliseconds give_up_after{std::chrono::seconds(1800)};
  std::chrono::milliseconds heartbeat_every{std::chrono::seconds(30)};
  std::chrono::seconds catch_up_margin{900};
  uint32_t stable_checks = 2;

  std::shared_ptr<store::Store> store;
  // Called, with no engine lock and no store lock held, whenever jobs, the
  // watched folders, the files waiting or being read, or the scan progress
  // changed in a way the page shows.
  std::function<void()> on_change;
  ProcessFile process;

  std::mutex pending_mutex;
  PendingTable pending;

  std::mutex watch_mutex;
  WatchState watch;

  std::mutex scan_mutex;
  std::optional<ScanProgress> scan;

  std::atomic<bool> cancel_requested{false};

  // Set while new files wait because the database's disk is full, cleared
  // once a job could be made again; the status says so.
  std::atomic<bool> data_folder_full{false};

  // Set when a job was left in progress for the recovery (its record
  // refused after its file moved, its database full for now): the recovery
  // thread runs at once rather than at its next round. Passes of the
  // recovery take `recovery_mutex`, one at a time.
  std::atomic<bool> recovery_due{false};
  std::mutex recovery_mutex;

  void notify_change() const {
    if (on_change) on_change();
  }
};

// What the status says while new files wait for room in the data folder.
inline constexpr std::string_view kDataFolderFull =
    "The disk of the data folder is full. New files wait and are taken as soon as there is space again.";

// The engine status the page and the tray show. `errors` holds the watch
// errors, then kDataFolderFull while that holds.
struct EngineStatus {
  size_t watched_folders = 0;
  size_t pending_files = 0;  // seen, not yet settled
  size_t reading_files = 0;  // handed to the worker and not finished: queued or being read
  std::vector<std::string> errors;
  std::optional<ScanProgress> scan;
};

// Reads the status under the locks, in the order watch, pending, scan, so a
// snapshot taken during a reconfiguration shows its result.
EngineStatus engine_status_snapshot(Engine& engine);

// Current UTC time in whole seconds since 1970 (0 before 1970).
int64_t unix_seconds_now();

// The logger every engine record goes to ("tarnel_lib::engine").
log::Logger engine_log();

}  // namespace tarnel::engine
