// Command export_history and the CSV cell writer of both exports.
#include <cstdio>
#include <limits>

#include "commands/exports.h"
#include "platform/file_replace.h"
#include "store/jobs.h"

namespace tarnel::commands {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The stored fraction as a whole percentage, an exact half to even, as the
// C library prints it.
std::string percent(double confidence) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f%%", confidence * 100);
  return buffer;
}

}  // namespace

std::string csv_cell(std::string_view text) {
  std::string cell;
  cell.reserve(text.size() + 3);
  cell += '"';
  // A tab or carriage return in front hides a formula from the eye but not
  // from the spreadsheets, which skip them before reading one.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
    cell += '\'';
  for (char c : text) {
    if (c == '"') cell += '"';
    cell += c;
  }
  cell += '"';
  return cell;
}

void append_csv_row(std::string& out, std::initializer_list<std::string_view> cells) {
  bool first = true;
  for (std::string_view cell : cells) {
    if (!first) out += ',';
    first = false;
    out += csv_cell(cell);
  }
  out += "\r\n";
}

Result<std::string> export_history(CommandEnv& env, const PathArgs& args) {
  TRY_ASSIGN(const auto jobs,
             store::query_jobs(*env.state->store, std::nullopt, std::numeric_limits<int64_t>::max()));
  std::string text;
  text.reserve(256 + jobs.size() * 320);
  text += kByteOrderMark;
  text += HISTORY_CSV_COLUMNS;
  text += "\r\n";
  for (const store::Job& job : jobs) {
    const std::string confidence = job.confidence ? percent(*job.confidence) : std::string();
    append_csv_row(text, {job.updated_at, job.original_name, job.current_name,
                          store::job_status_text(job.status), job.doc_type.value_or(""), confidence,
                          job.reason.value_or(""), job.current_path, job.original_path});
  }
  // Written beside the target and renamed over it: an export that fails
  // halfway never costs the user the file they exported before.
  TRY(platform::replace_file(args.path, text));
  return std::to_string(jobs.size());
}

}  // namespace tarnel::commands
