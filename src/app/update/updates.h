// Updates as the program sees them: the slot PendingUpdate that holds the
// update the last successful check found, the check that fills it and tells
// the page ("update-available"), the daily check thread, and the install
// that takes the update out, downloads, verifies and installs it, then has
// the program started over. The network work is the updater's (updater.h);
// the unpacking and the switch are update_install.h's.
//
// Log target "tarnel_lib::updates".
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/update/updater.h"
#include "commands/app_state.h"
#include "common/result.h"

namespace tarnel::app {

inline constexpr std::string_view kNoUpdateWaitingText = "No update is waiting. Check for updates first.";

// An update as the page learns it.
struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;

  bool operator==(const UpdateInfo&) const = default;
};

// Appends {"version":"…","notes":"…" or null} to `out`, compact.
void serialize_update_info(const UpdateInfo& info, std::string& out);
// The reply of check_for_updates and get_pending_update: the JSON of `info`,
// or "null".
std::string update_info_json(const std::optional<UpdateInfo>& info);

// The one update waiting to be installed, or nothing. Never on disk. The
// lock is held only to copy, replace or take the content, never across
// network work, so a reader never waits for a check or a download.
class PendingUpdate {
 public:
  // Puts `update` (or nothing) in place of what the slot held.
  void replace(std::optional<UpdateHandle> update);
  // Takes the update out and leaves the slot empty.
  std::optional<UpdateHandle> take();
  // Copies of the held update's version and notes.
  std::optional<UpdateInfo> info() const;
  bool holds() const;

 private:
  mutable std::mutex mutex_;
  std::optional<UpdateHandle> update_;
};

using EmitEvent = std::function<void(std::string_view event, std::string_view payload)>;

// Asks the updater for a newer release than the running one. On success the
// slot (when there is one) holds what was found, or nothing when no newer
// release is announced; then, for a found update, "update-available" goes
// out with its UpdateInfo. A failure (the updater's text) leaves the slot and
// sends nothing. Blocks for the network; call off the main thread.
Result<std::optional<UpdateInfo>> check_for_update(const UpdaterConfig& config, PendingUpdate* pending,
                                                   const EmitEvent& emit);

struct UpdateCheckLoop {
  // The shared state, or null before it is registered.
  std::function<std::shared_ptr<const commands::AppState>()> state;
  // Null counts as an empty slot.
  std::shared_ptr<PendingUpdate> pending;
  // One check (check_for_update with the program's configuration).
  std::function<Result<std::optional<UpdateInfo>>()> check;
  // Sleeps that long; false ends the loop, which only a test does.
  std::function<bool(std::chrono::seconds)> sleep;
};

// The update-check thread's body: sleeps 60 s, then once a day checks while
// the checkForUpdates setting is on and nothing is pending. A failed check
// is logged ("update check failed: {}") and tried again a day later;
// settings that cannot be read skip the day silently. Returns only when
// `sleep` says so.
void run_update_check_thread(const UpdateCheckLoop& loop);

// install_update: takes the update out of the slot (empty or null slot:
// kNoUpdateWaitingText), refuses when there is no user-level install to
// update (`install_root` empty: kCannotSelfUpdateText), downloads and
// verifies it, installs it into `install_root`, logs "installed update {}"
// and calls `restart` with the new current/tarnel. Returns what `restart`
// returns (it does not return when the new program started), or the first
// failure; a failed install leaves nothing pending.
Result<void> install_update(const UpdaterConfig& config, PendingUpdate* pending,
                            const std::optional<std::filesystem::path>& install_root,
                            const std::function<Result<void>(const std::filesystem::path&)>& restart);

}  // namespace tarnel::app
