// The pending update, the check, the daily thread and the install.
#include "app/update/updates.h"

#include <nlohmann/json.hpp>

#include "app/update/update_install.h"
#include "common/log.h"
#include "common/product.h"
#include "store/settings_store.h"

namespace tarnel::app {

namespace {

using namespace std::chrono_literals;

// Carries an update from discovery to installation through one mutex-guarded slot. A check puts
// what it found into the slot and then emits the event; an install takes it out, downloads and
// verifies the package, unpacks it and calls the restart. The thread loop repeats the check
// through callbacks and leaves the slot alone while it is occupied.
log::Logger updates_log() {
  return log::get("tarnel_lib::updates");
}

// Invalid UTF-8 becomes the replacement character; with the library's default strict handling,
// dump would throw on such release notes.
std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

UpdateInfo info_of(const UpdateHandle& update) {
  return UpdateInfo{update.version, update.notes};
}

}  // namespace

void serialize_update_info(const UpdateInfo& info, std::string& out) {
  out += "{\"version\":";
  out += json_string(info.version);
  out += ",\"notes\":";
  out += info.notes ? json_string(*info.notes) : std::string("null");
  out += "}";
}

std::string update_info_json(const std::optional<UpdateInfo>& info) {
  std::string out;
  out.reserve(128);
  if (!info) return "null";
  serialize_update_info(*info, out);
  return out;
}

// The old content moves into `previous`, declared outside the locked block, so its strings are
// freed after the mutex is released.
void PendingUpdate::replace(std::optional<UpdateHandle> update) {
  std::optional<UpdateHandle> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(update_, std::move(update));
  }
}

// Reading and emptying happen under one lock, so of two simultaneous installs only one receives
// the update.
std::optional<UpdateHandle> PendingUpdate::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(update_, std::nullopt);
}

std::optional<UpdateInfo> PendingUpdate::info() const {
  std::lock_guard lock(mutex_);
  if (!update_) return std::nullopt;
  return info_of(*update_);
}

bool PendingUpdate::holds() const {
  std::lock_guard lock(mutex_);
  return update_.has_value();
}

Result<std::optional<UpdateInfo>> check_for_update(const UpdaterConfig& config, PendingUpdate* pending,
                                                   const EmitEvent& emit) {
  TRY_ASSIGN(std::optional<UpdateHandle> found, check_release(config, kProductVersion));
  std::optional<UpdateInfo> info;
  // Copied now because `found` is moved into the slot below; the event and the return value use
  // this copy.
  if (found) info = info_of(*found);
  // The slot first, then the event: a page that answers the event with
  // get_pending_update must find the update.
  if (pending != nullptr) pending->replace(std::move(found));
  if (info && emit) emit("update-available", update_info_json(info));
  return info;
}

void run_update_check_thread(const UpdateCheckLoop& loop) {
  if (!loop.sleep(60s)) return;
  while (true) {
    // Asked again each round, since the state may be registered after the thread starts. A round
    // that finds none still waits the full day.
    auto state = loop.state ? loop.state() : nullptr;
    if (state && state->store) {
      auto settings = store::load_settings(*state->store);
      const bool pending = loop.pending && loop.pending->holds();
      if (settings.ok() && settings->check_for_updates && !pending) {
        auto checked = loop.check();
        if (!checked.ok()) updates_log()->info("update check failed: {}", checked.error());
      }
    }
    if (!loop.sleep(86400s)) return;
  }
}

Result<void> install_update(const UpdaterConfig& config, PendingUpdate* pending,
                            const std::optional<std::filesystem::path>& install_root,
                            const std::function<Result<void>(const std::filesystem::path&)>& restart) {
  // The update leaves the slot before anything else is tested, so even the refusal for a missing
  // install root empties it, and another check must fill it before a retry.
  std::optional<UpdateHandle> update = pending != nullptr ? pending->take() : std::nullopt;
  if (!update) return AppError::invalid(std::string(kNoUpdateWaitingText));
  if (!install_root) return AppError::invalid(std::string(kCannotSelfUpdateText));
  // The package stays in memory until its signature has passed; only then does install_package
  // receive it.
  TRY_ASSIGN(const std::string package, download_verified(config, *update));
  TRY_ASSIGN(const std::filesystem::path executable,
             install_package(*install_root, update->version, package));
  updates_log()->info("installed update {}", update->version);
  return restart(executable);
}

}  // namespace tarnel::app
