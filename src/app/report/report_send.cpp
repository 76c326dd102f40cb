/*
 * Produces the JSON answers behind the page's report commands and posts a finished report over
 * HTTPS. A report first goes out to the page, taken from the pending crash file or assembled from
 * the settings and the log's tail, and comes back through send_report, which parses it, scrubs it,
 * uploads it and only then removes a crash file. No state is kept here between calls. Folders
 * arrive as Results, so one that could not be resolved is dealt with by each function: a "null"
 * reply, an error or no action.
 */
#include "app/report/report_send.h"

#include <fmt/format.h>

#include "app/https_client.h"
#include "app/report/report_crash.h"
#include "app/report/report_log.h"
#include "app/report/report_scrub.h"
#include "commands/arguments.h"
#include "commands/diagnostics.h"
#include "common/product.h"
#include "store/folders.h"
#include "store/settings_store.h"

namespace tarnel::app {

UploadTarget builtin_upload_target() {
  return {fmt::format("https://{}/api/report", kMakerDomain), {}, std::chrono::seconds(20)};
}

Result<void> upload_report(const std::string& body, const UploadTarget& target) {
  HttpsPost request;
  request.url = target.url;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body;
  request.ca_file = target.ca_file;
  request.timeout = target.timeout;
  // The answer's body is not looked at.
  request.max_body_bytes = 1024 * 1024;
  const HttpsResult result = https_post(request);
  // Response means only that some status came back, so it alone leaves the switch for the status
  // check below. The other two outcomes return first, because no status exists for them.
  switch (result.outcome) {
    case HttpsResult::Outcome::NoClient:
      return AppError::invalid(result.error);
    case HttpsResult::Outcome::NoResponse:
      return AppError::invalid(unreachable_text());
    case HttpsResult::Outcome::Response:
      break;
  }
  if (result.status < 200 || result.status > 299) {
    return AppError::invalid(
        fmt::format("The report couldn't be sent ({}). Try again later.", status_text(result.status)));
  }
  return {};
}

std::string pending_crash_report_reply(const Result<std::filesystem::path>& data_dir) {
  if (!data_dir) return "null";
  auto report = read_pending_crash_report(*data_dir);
  return report ? serialize_report(*report) : "null";
}

void delete_crash_report(const Result<std::filesystem::path>& data_dir) {
  if (data_dir) remove_pending_crash_report(*data_dir);
}

namespace {

std::string_view automation_variant(store::AutomationLevel level) {
  switch (level) {
    case store::AutomationLevel::FullyAutomatic:
      return "FullyAutomatic";
    case store::AutomationLevel::ReviewUncertain:
      return "ReviewUncertain";
    case store::AutomationLevel::PreviewAll:
      return "PreviewAll";
  }
  // Reached only when the level matches none of the cases above; the report then still carries a
  // word for it.
  return "ReviewUncertain";
}

// Only a known value of the setting: whatever else a record holds is not
// the program's to send.
std::string_view language_in_report(std::string_view language) {
  // An unset language and an unknown one stay distinguishable: "" gives "system", an unlisted code
  // gives "other". A known one is returned as a view of the argument, so the caller's string must
  // outlive its use.
  if (language.empty()) return "system";
  return store::is_known_language(language) ? language : "other";
}

}  // namespace

Result<std::vector<std::string>> problem_report_settings_lines(store::Store& store) {
  TRY_ASSIGN(store::Settings settings, store::load_settings(store));
  // Only the number of rows is used: counting them looks at no folder on disk.
  TRY_ASSIGN(int64_t folders, store::count_watched_folders(store));
  return std::vector<std::string>{
      fmt::format("automation: {}, thresholds {:.2f}/{:.2f}", automation_variant(settings.automation_level),
                  static_cast<double>(settings.auto_threshold),
                  static_cast<double>(settings.review_threshold)),
      fmt::format("watched folders: {}, paused: {}", folders, settings.monitoring_paused),
      fmt::format("language: {}", language_in_report(settings.language)),
      fmt::format("update checks: {}", settings.check_for_updates),
  };
}

Result<std::string> get_problem_report(store::Store& store, const Result<std::filesystem::path>& log_dir) {
  // Read before the log folder is checked, so when both fail the store's error is the one
  // returned.
  TRY_ASSIGN(std::vector<std::string> lines, problem_report_settings_lines(store));
  if (!log_dir) return AppError::invalid(log_dir.error().display());
  Report report;
  report.kind = "problem";
  report.version = std::string(kProductVersion);
  report.os = commands::os_text();
  report.time = report_time_text(std::chrono::system_clock::now());
  // A folder without a usable log yields no lines, not an error, so the report is still produced.
  report.log = collect_log_tail(*log_dir);
  report.app = std::move(lines);
  return serialize_report(report);
}

Result<std::string> send_report(const json::Value& value, std::string_view note, std::string_view email,
                                const UploadTarget& target, const Result<std::filesystem::path>& data_dir) {
  auto report = read_report_value(value);
  if (!report) return commands::argument_refusal("send_report", "report", report.error().message());
  // The page sends back whatever report it holds: nothing leaves unscrubbed.
  scrub_report(*report);
  const bool crash = report->kind == "crash";
  // A failed upload returns here, before the removal, so the pending crash file survives and can
  // be sent again.
  TRY(upload_report(report_submission_body(*report, note, email), target));
  if (crash) delete_crash_report(data_dir);
  return std::string("null");
}

}  // namespace tarnel::app
