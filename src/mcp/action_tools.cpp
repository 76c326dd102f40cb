// The write tools on the pipeline's job actions. The action decides and does
// everything to the file and the job's status; the connector only adds its
// note afterwards. The note is written only while the job still has the
// status the action just gave it, so a desktop action that came in between
// (an undo right after the approval, say) keeps its own reason.
#include "mcp/action_tools.h"

#include <optional>
#include <string>

#include "common/unicode.h"
#include "mcp/arguments.h"
#include "mcp/records.h"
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

Result<Json> short_record(store::Store& store, int64_t id) {
  TRY_ASSIGN(const store::Job job, pipeline::load_job(store, id));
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
  TRY_ASSIGN(const pipeline::JobNotice notice, pipeline::approve_review_item(store, id, name, false));
  TRY(note(store, id, JobStatus::Renamed, pipeline::with_notice("Approved via your AI assistant.", notice)));
  return short_record(store, id);
}

Result<Json> reject_suggestion(store::Store& store, int64_t id) {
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
  TRY_ASSIGN(const pipeline::JobNotice notice, pipeline::undo_job_change(store, id));
  TRY(note(store, id, JobStatus::Undone,
           pipeline::with_notice("Rename undone (via your AI assistant).", notice)));
  return short_record(store, id);
}

}  // namespace tarnel::mcp
