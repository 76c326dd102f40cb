// The settings commands.
#include "commands/settings_commands.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "common/ascii.h"
#include "common/unicode.h"
#include "engine/reconfigure.h"
#include "naming/destinations.h"
#include "pipeline/reproposal.h"
#include "pipeline/settings_validation.h"
#include "platform/autostart.h"
#include "platform/executable_path.h"
#include "store/job_queries.h"
#include "store/jobs.h"
#include "store/settings_args.h"
#include "store/settings_store.h"

namespace tarnel::commands {
namespace {

namespace fs = std::filesystem;

bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An absolute rule ("/Archive/{year}") names a place on disk before any
// document does: the part before the first detail must be an existing
// folder where documents may go. Relative rules are left to the naming
// checks; they are never looked up here.
Result<void> check_absolute_rule(std::string_view rule) {
  naming::FolderRule parts = naming::resolve_folder_rule(rule);
  if (!parts.root) return {};
  fs::path fixed(*parts.root);
  for (const std::string& level : parts.levels) {
    if (level.find('{') != std::string::npos) break;
    fixed /= level;
  }
  if (!is_folder(fixed)) {
    return AppError::invalid(fmt::format("Destination folder {} does not exist.", fixed.string()));
  }
  auto location = naming::check_folder_location(fixed);
  if (!location) {
    return AppError::invalid(fmt::format("Destination {}: {}", fixed.string(), location.error().display()));
  }
  return {};
}

Result<void> check_destinations(const store::NamingRules& naming) {
  TRY(check_absolute_rule(naming.default_folder));
  for (const store::TypeRule& rule : naming.by_type) TRY(check_absolute_rule(rule.folder));
  return {};
}

Result<void> switch_launch_at_sign_in(bool enabled) {
  auto executable = platform::stable_executable_path();
  if (!executable) return store::startup_setting_error(executable.error().display());
  auto switched = platform::set_launch_at_sign_in(enabled, *executable);
  if (!switched) return store::startup_setting_error(switched.error().display());
  return {};
}

bool company_names_changed(const store::Settings& a, const store::Settings& b) {
  return a.company_names.size() != b.company_names.size() ||
         !store::company_names_equal(a.company_names, b.company_names);
}

// The purge and the re-proposal after the save; the first failure ends them.
Result<void> after_save(store::Store& store, const store::Settings& saved, const store::Settings& before) {
  if (saved.history_days != before.history_days) TRY(store::purge_history(store, saved.history_days));
  if (company_names_changed(saved, before)) {
    TRY_ASSIGN(int64_t reproposed, pipeline::repropose_job(store));
    if (reproposed > 0) store::emit_activity_changed(store);
  }
  return {};
}

}  // namespace

Result<std::string> settings_json(const store::Settings& settings) {
  std::string out;
  out.reserve(128);
  TRY(store::serialize_settings(settings, out));
  return out;
}

Result<std::string> get_settings(CommandEnv& env, const NoArgs&) {
  TRY_ASSIGN(store::Settings settings, store::load_settings(*env.state->store));
  return settings_json(settings);
}

Result<std::string> update_settings(CommandEnv& env, const SettingsArgs& args) {
  store::Store& store = *env.state->store;
  const store::Settings& next = args.settings;
  TRY(pipeline::validate_settings(next));
  TRY_ASSIGN(store::Settings before, store::load_settings(store));
  TRY(check_destinations(next.naming));

  const bool switch_startup = next.start_with_windows != before.start_with_windows;
  if (switch_startup) TRY(switch_launch_at_sign_in(next.start_with_windows));
  if (auto saved = store::save_settings(store, next); !saved) {
    // Nothing was saved, so launch at sign-in goes back to what the stored
    // record still says.
    if (switch_startup) {
      if (auto back = switch_launch_at_sign_in(before.start_with_windows); !back) {
        log::get("tarnel_lib::commands")
            ->error("launch at sign-in no longer matches the settings: {}", back.error());
      }
    }
    return saved.error();
  }

  // Once the record is saved the watcher and the tray must follow it, also
  // when the purge or the re-proposal fails: a saved monitoringPaused that
  // nobody acted on would leave the program watching while it says paused.
  Result<void> rest = after_save(store, next, before);
  engine::reconfigure_watcher(env.state->engine);
  env.host.refresh_tray();
  TRY(std::move(rest));
  return settings_json(next);
}

Result<std::string> set_company_name(CommandEnv& env, const CompanyNameArgs& args) {
  store::Store& store = *env.state->store;
  const std::string found(unicode::trim(args.found));
  const std::string name(unicode::trim(args.name));
  auto changed = store::modify_settings(store, [&](store::Settings& settings) -> Result<void> {
    std::erase_if(settings.company_names,
                  [&](const store::CompanyName& entry) { return naming::same_org_name(entry.found, found); });
    if (!equal_ascii_ci(name, found)) settings.company_names.push_back({found, name});
    return pipeline::validate_settings(settings);
  });
  TRY(changed);
  TRY_ASSIGN(int64_t reproposed, pipeline::repropose_job(store));
  store::emit_activity_changed(store);
  return std::to_string(reproposed);
}

}  // namespace tarnel::commands
