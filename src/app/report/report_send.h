// The bodies of the four report commands, and the upload: what the desktop
// program answers for get_pending_crash_report, discard_crash_report,
// get_problem_report and send_report. Each takes its folders and the
// endpoint as parameters, so tests give temporary ones and a local server.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/report/report.h"
#include "common/json_reader.h"
#include "common/result.h"
#include "store/store.h"

namespace tarnel::app {

// Where reports go. The program's is the built-in one; tests give a local
// server's address and authority.
struct UploadTarget {
  std::string url;
  std::filesystem::path ca_file;  // empty: the system's authorities
  std::chrono::milliseconds timeout{20000};
};
// https://tarnel.app/api/report, the system's authorities, 20 s.
UploadTarget builtin_upload_target();

// POSTs `body` (a submission, application/json). A failure is the message
// the page shows: "tarnel couldn't reach tarnel.app. Check ..." without an
// answer, "The report couldn't be sent (404 Not Found). Try again later."
// for one outside 200 to 299 (a redirect included), or the client's text.
Result<void> upload_report(const std::string& body, const UploadTarget& target);

// get_pending_crash_report: the pending report's JSON form, or "null" (no
// data folder, no file, a file that does not read as a report).
std::string pending_crash_report_reply(const Result<std::filesystem::path>& data_dir);

// delete_crash_report: removes the pending file; every failure ignored.
void delete_crash_report(const Result<std::filesystem::path>& data_dir);

// get_problem_report: the problem report in the JSON form, or the store's
// error, or Invalid with the log folder resolver's text.
Result<std::string> get_problem_report(store::Store& store, const Result<std::filesystem::path>& log_dir);
// The four settings lines of a problem report.
Result<std::vector<std::string>> problem_report_settings_lines(store::Store& store);

// send_report, on a blocking thread: reads `report` (a refusal is the
// dispatcher's "invalid args `report` ..." text, before anything is sent),
// uploads the submission and, after a successful send of a report whose kind
// is exactly "crash", removes the pending file. Answers "null".
Result<std::string> send_report(const json::Value& report, std::string_view note, std::string_view email,
                                const UploadTarget& target, const Result<std::filesystem::path>& data_dir);

}  // namespace tarnel::app
