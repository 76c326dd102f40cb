// The status, product and job-list commands.
#include "commands/status_commands.h"

#include <cmath>
#include <limits>

#include "common/product.h"
#include "platform/dirs.h"
#include "store/folders.h"
#include "store/naming_rules.h"
#include "store/settings_store.h"

namespace tarnel::commands {

using Json = nlohmann::ordered_json;

namespace {

// Caps one list_jobs answer, for the full list and the review-only list alike. The counters of
// get_status come from a query of their own that is not given this limit.
constexpr int64_t kJobListLimit = 500;

// Writes an absent value as an explicit null, so its key stays in the object. A present 0 or empty
// string is kept as it is and does not become null.
template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json scan_json(const engine::ScanProgress& scan) {
  Json out = Json::object();
  out["folder"] = scan.folder;
  out["examined"] = scan.examined;
  out["queued"] = scan.queued;
  out["analyzed"] = scan.analyzed;
  out["known"] = scan.known;
  out["ignored"] = scan.ignored;
  out["done"] = scan.done;
  out["cancelled"] = scan.cancelled;
  return out;
}

}  // namespace

Json engine_status_json(const engine::EngineStatus& status) {
  Json out = Json::object();
  out["watching"] = status.watched_folders;
  out["pending"] = status.pending_files;
  out["reading"] = status.reading_files;
  out["errors"] = status.errors;
  // Null when the status holds no scan record, which the page can tell apart from a scan whose
  // counts are all still 0.
  out["scan"] = status.scan ? scan_json(*status.scan) : Json(nullptr);
  return out;
}

Json job_stats_json(const store::JobStats& stats) {
  Json out = Json::object();
  out["total"] = stats.total;
  out["renamed"] = stats.renamed;
  out["review"] = stats.review;
  out["skipped"] = stats.skipped;
  out["failed"] = stats.failed;
  out["lastAutoConvert"] = optional_json(stats.last_auto_convert);
  return out;
}

// Builds one entry of the list_jobs array from the stored job alone. The paths are the recorded
// ones and are not looked up on disk, so a file moved since then still shows its old place.
Json job_view_json(const store::Job& job) {
  Json out = Json::object();
  out["id"] = job.id;
  out["folderId"] = optional_json(job.folder_id);
  out["originalPath"] = job.original_path;
  out["currentPath"] = job.current_path;
  out["originalName"] = job.original_name;
  out["currentName"] = job.current_name;
  out["proposedName"] = optional_json(job.proposed_name);
  out["proposedDir"] = optional_json(job.proposed_dir);
  out["status"] = store::job_status_text(job.status);
  out["reason"] = optional_json(job.reason);
  out["fileKind"] = optional_json(job.file_kind);
  out["docType"] = optional_json(job.doc_type);
  // The stored double itself: the page counts what approve_all would take
  // from the same numbers.
  out["confidence"] =
      job.confidence && std::isfinite(*job.confidence) ? Json(*job.confidence) : Json(nullptr);
  // Already a JSON value, so it is nested in the entry with its own structure and not as text to
  // be parsed again.
  out["details"] = job.details ? Json(*job.details) : Json(nullptr);
  out["createdAt"] = job.created_at;
  out["updatedAt"] = job.updated_at;
  out["convertFormat"] = optional_json(job.convert_format);
  out["convertedFrom"] = optional_json(job.converted_from);
  out["outputs"] = job.outputs;
  out["originals"] = job.originals;
  return out;
}

// Uses neither the environment nor the store, so it can answer even when the settings cannot be
// read.
Result<std::string> get_product_info(CommandEnv&, const NoArgs&) {
  Json out = Json::object();
  out["name"] = kProductName;
  out["spokenName"] = kProductSpokenName;
  out["website"] = kWebsite;
  out["platform"] = "linux";
  out["tagline"] = kTagline;
  out["version"] = kProductVersion;
  return store::dump_compact(out);
}

Result<std::string> get_status(CommandEnv& env, const NoArgs&) {
  store::Store& store = *env.state->store;
  TRY_ASSIGN(const store::Settings settings, store::load_settings(store));
  // A snapshot taken apart from the store reads around it: a file that finishes in between can be
  // in the job counters while the engine part still shows the earlier state. If one of the store
  // reads fails, the whole command fails and no partial status is sent.
  const engine::EngineStatus engine = engine::engine_status_snapshot(*env.state->engine);
  TRY_ASSIGN(const int64_t folders, store::count_watched_folders(store));
  TRY_ASSIGN(const store::JobStats stats, store::query_job_stats(store));
  const auto data_dir = platform::data_dir();

  Json out = Json::object();
  out["monitoringPaused"] = settings.monitoring_paused;
  out["engine"] = engine_status_json(engine);
  out["folderCount"] = folders;
  out["stats"] = job_stats_json(stats);
  // An unknown data folder becomes an empty string and not null, so this key holds a string in
  // both cases.
  out["dataDir"] = data_dir ? data_dir->string() : std::string();
  return store::dump_compact(out);
}

Result<std::string> list_jobs(CommandEnv& env, const ListJobsArgs& args) {
  // Static because the span made from it only points to the array and does not own it.
  static constexpr store::JobStatus kReview[] = {store::JobStatus::Review};
  // Left empty, the filter asks for jobs of every status; reviewOnly narrows it to the single
  // status above.
  std::optional<std::span<const store::JobStatus>> filter;
  if (args.review_only) filter = std::span<const store::JobStatus>(kReview);
  TRY_ASSIGN(const auto jobs, store::query_jobs(*env.state->store, filter, kJobListLimit));
  // Starts as an array so that an empty result is written as [], where a default Json would give
  // null.
  Json out = Json::array();
  for (const store::Job& job : jobs) out.push_back(job_view_json(job));
  return store::dump_compact(out);
}

// Goes through Json even for a single path, which puts it in quotes and escapes it; the bare path
// would not be valid JSON.
Result<std::string> suggested_folder(CommandEnv&, const NoArgs&) {
  const auto downloads = platform::downloads_dir();
  return store::dump_compact(downloads ? Json(downloads->string()) : Json(nullptr));
}

// The path is neither read nor checked, so every request gets the same answer.
Result<std::string> remember_folder(CommandEnv&, const PathArgs&) {
  return std::string("null");
}

}  // namespace tarnel::commands
