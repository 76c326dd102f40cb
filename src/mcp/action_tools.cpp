// The write tools on the pipeline's job actions. The action decides and does
// everything to the file and the job's status; the connector only adds its
// note afterwards. The note is written only while the job still has the
// status the action just gave it, so a desktop action that came in between
// (an undo right after the approval, say) keeps its own reason.
#include "mcp/action_tools.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/unicode.h"
#include "mcp/arguments.h"
#include "mcp/records.h"
#include "naming/template.h"
#include "pipeline/approve.h"
#include "pipeline/job_claim.h"
#include "pipeline/undo.h"
#include "store/jobs.h"

namespace tarnel::mcp {
namespace {

using store::JobStatus;

// The note after the action; that it changed nothing (another actor moved the
// job on) is no failure: the action itself succeeded.
Result<void> note(store::Store& store, int64_t id, JobStatus status, const std::string& reason) {
  TRY(pipeline::set_job_reason_if(store, id, status, reason));
  return {};
}

std::string without_control_marks(std::string_view name) {
  std::string out;
  for (size_t at = 0; at < name.size();) {
    const size_t mark = name.find(unicode::kControlMark, at);
    out.append(name.substr(at, mark == std::string_view::npos ? std::string_view::npos : mark - at));
    if (mark == std::string_view::npos) break;
    at = mark + unicode::kControlMark.size();
  }
  return out;
}

// What the answer must say when the file's new name is not the one the
// assistant gave, which it would otherwise take for the name it asked for:
// why, and the name the file has. Compared without the extension the
// approval adds.
std::optional<std::string> name_note(std::string_view given, const std::string& named) {
  const auto dot = named.rfind('.');
  const std::string_view extension =
      dot == std::string::npos || dot == 0 ? std::string_view() : std::string_view(named).substr(dot);
  std::string_view asked = unicode::trim(given);
  if (!extension.empty() && asked.size() > extension.size() && asked.ends_with(extension))
    asked.remove_suffix(extension.size());
  const std::string_view stem = std::string_view(named).substr(0, named.size() - extension.size());
  if (asked == stem) return std::nullopt;
  const size_t length = unicode::char_count(asked);
  if (length > naming::kMaxStemChars)
    return fmt::format(
        "new_name has {} characters; a file name keeps at most {} before its extension, so it was cut: "
        "the file is named “{}”.",
        length, naming::kMaxStemChars, named);
  return fmt::format(
      "The file is named “{}”, not exactly as new_name gave it: characters a file name cannot "
      "hold are left out, and a name another file has gets a number.",
      named);
}

Result<Json> short_record(store::Store& store, int64_t id) {
  TRY_ASSIGN(const store::Job job, mcp_load_job(store, id));
  return mcp_file_record_json(job, false);
}

}  // namespace

Result<Json> approve_suggestion(store::Store& store, const Json& args) {
  TRY_ASSIGN(const int64_t id, mcp_required_id(args));
  // A blank name means "the suggested one"; any other is passed on as typed,
  // and the approval makes sure it stays one bare file name.
  std::optional<std::string> name = text_argument(args, "new_name");
  // A name copied from an answer carries the marks that stood in for its
  // invisible characters: both are left out, as the approval leaves out the
  // invisible characters of any name.
  if (name) name = without_control_marks(*name);
  if (name && unicode::trim(*name).empty()) name.reset();
  // What the job must tell besides (an original that stayed where it was)
  // stays after the connector's word.
  // An id no job has is said to be one, not "no longer waiting for review".
  TRY(mcp_load_job(store, id));
  TRY_ASSIGN(const pipeline::JobNotice notice, pipeline::approve_review_item(store, id, name, false));
  TRY(note(store, id, JobStatus::Renamed, pipeline::with_notice("Approved via your AI assistant.", notice)));
  TRY_ASSIGN(Json record, short_record(store, id));
  if (name) {
    if (auto said = name_note(*name, record["name"].get<std::string>())) record["note"] = std::move(*said);
  }
  return record;
}

Result<Json> reject_suggestion(store::Store& store, int64_t id) {
  TRY(mcp_load_job(store, id));
  TRY(pipeline::reject_review_item(store, id));
  // The desktop program's own reason for a rejection first, then the note.
  TRY(note(store, id, JobStatus::Rejected, "Suggestion rejected; original name kept."));
  TRY(note(store, id, JobStatus::Rejected, "Kept original name (via your AI assistant)."));
  Json result = Json::object();
  result["id"] = id;
  result["status"] = std::string(store::job_status_text(JobStatus::Rejected));
  return result;
}

Result<Json> undo_rename(store::Store& store, int64_t id) {
  TRY(mcp_load_job(store, id));
  TRY_ASSIGN(const pipeline::JobNotice notice, pipeline::undo_job_change(store, id));
  TRY(note(store, id, JobStatus::Undone,
           pipeline::with_notice("Rename undone (via your AI assistant).", notice)));
  return short_record(store, id);
}

}  // namespace tarnel::mcp
