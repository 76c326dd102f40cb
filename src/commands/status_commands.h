// Commands get_product_info, get_status, list_jobs, suggested_folder and
// remember_folder: what the page shows on every screen (the product, the
// monitoring and engine state, the job counters, the job lists) and the two
// folder helpers of onboarding and settings. All run on the window's
// thread, so none of them touches a watched folder on disk.
#pragma once

#include <string>

#include "commands/arguments.h"
#include "commands/command_table.h"
#include "engine/engine.h"
#include "store/job_queries.h"
#include "store/job_stats.h"

namespace tarnel::commands {

// {"name", "spokenName", "website", "platform", "tagline", "version"}.
Result<std::string> get_product_info(CommandEnv& env, const NoArgs&);
// {"monitoringPaused", "engine", "folderCount", "stats", "dataDir"}.
Result<std::string> get_status(CommandEnv& env, const NoArgs&);
// The newest 500 jobs (only those in review with reviewOnly), newest first.
Result<std::string> list_jobs(CommandEnv& env, const ListJobsArgs& args);
// The Downloads folder, or null.
Result<std::string> suggested_folder(CommandEnv& env, const NoArgs&);
// Keeps nothing: null.
Result<std::string> remember_folder(CommandEnv& env, const PathArgs& args);

// The JSON forms, keys in the page's order.
nlohmann::ordered_json engine_status_json(const engine::EngineStatus& status);
nlohmann::ordered_json job_stats_json(const store::JobStats& stats);
nlohmann::ordered_json job_view_json(const store::Job& job);

}  // namespace tarnel::commands
