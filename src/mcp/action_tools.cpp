// The write tools on the pipeline's job actions. The action decides and does
// everything to the file and the job's status; the connector only adds its
// note afterwards. The note is written only while the job still has the
// status the action just gave it, so a desktop action that came in between
// (an undo right after the approval, say) keeps its own reason.
#include "mcp/action_tools.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/ascii.h"
#include "common/file_names.h"
#include "common/quoted.h"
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
// job on) is no failure: the action itself succeeded. Nor is a note the
// database refused: the file is where the action put it, and the answer
// says so; what it says besides is that the note is missing.
std::optional<std::string> note(store::Store& store, int64_t id, JobStatus status,
                                const std::string& reason) {
  auto written = pipeline::set_job_reason_if(store, id, status, reason);
  if (written) return std::nullopt;
  return fmt::format("The file's history keeps no note of this: {}", written.error().display());
}

// The answer's "note": what the answer must tell besides its record, in the
// order it was met.
void add_note(Json& record, const std::optional<std::string>& said) {
  if (!said) return;
  if (auto old = record.find("note"); old != record.end() && old->is_string())
    *old = old->get<std::string>() + " " + *said;
  else
    record["note"] = *said;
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

std::string_view extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

// `name` without ".extension" at its end, in any letter case.
std::string_view without_typed_extension(std::string_view name, std::string_view extension) {
  if (extension.empty() || name.size() <= extension.size() + 1) return name;
  const std::string_view tail = name.substr(name.size() - extension.size() - 1);
  if (tail[0] != '.' || !equal_ascii_ci(tail.substr(1), extension)) return name;
  return name.substr(0, name.size() - tail.size());
}

// What the answer must say when the file's new name is not the one the
// assistant gave, which it would otherwise take for the name it asked for:
// the name the file has, and why, step by step as the approval made it (the
// extension of the file it became, characters left out, the length cut,
// a device name made safe, a number for a name that was taken); only the
// steps that changed this name are told. `before` is the file's name before
// the approval.
std::optional<std::string> name_note(std::string_view given, const std::string& named,
                                     std::string_view before) {
  const std::string_view final_extension = extension_of(named);
  const std::string_view stem = std::string_view(named).substr(
      0, named.size() - (final_extension.empty() ? 0 : final_extension.size() + 1));
  std::string_view asked = unicode::trim(given);
  std::vector<std::string> why;
  if (const std::string_view own = without_typed_extension(asked, final_extension); own != asked) {
    asked = own;
  } else if (const std::string_view source = extension_of(before);
             !equal_ascii_ci(source, final_extension) && without_typed_extension(asked, source) != asked) {
    asked = without_typed_extension(asked, source);
    why.push_back(fmt::format("the approval converted the file, so it ends in {}",
                              quoted_value("." + std::string(final_extension))));
  }
  if (asked == stem && why.empty()) return std::nullopt;
  const std::string cleaned(unicode::trim(naming::remove_forbidden_chars(asked)));
  if (cleaned != unicode::trim(asked)) why.emplace_back("characters a file name cannot hold were left out");
  auto built = naming::make_file_name(cleaned, final_extension);
  const std::string made =
      built ? std::string(without_typed_extension(*built, final_extension)) : std::string(cleaned);
  const size_t length = unicode::char_count(cleaned);
  if (made != cleaned) {
    const std::string_view without_suffix = std::string_view(made).substr(
        0, made.ends_with("_file") ? made.size() - std::string_view("_file").size() : made.size());
    if (made.ends_with("_file") && is_reserved_device_name(without_suffix) && !cleaned.ends_with("_file")) {
      why.push_back(fmt::format("{} is a device name some systems refuse, so “_file” was added",
                                quoted_value(without_suffix)));
    } else if (length > naming::kMaxStemChars) {
      why.push_back(
          fmt::format("it had {} characters and a file name keeps at most {} before its extension, "
                      "so it was cut",
                      length, naming::kMaxStemChars));
    } else {
      why.push_back(
          fmt::format("its {} characters take more bytes than a file name may hold, so it was cut "
                      "to {}",
                      length, unicode::char_count(made)));
    }
  }
  if (stem != made) why.emplace_back("another file there has that name, so a number was added");
  if (why.empty()) return std::nullopt;
  return fmt::format("The file is named {}, not exactly as new_name gave it: {}.", quoted_value(named),
                     fmt::join(why, "; "));
}

// The job's record after an action that was done: the record as stored, or,
// when the database cannot be read now, what the action made of it.
Json short_record(store::Store& store, int64_t id, JobStatus done) {
  if (auto job = mcp_load_job(store, id)) return mcp_file_record_json(*job, false);
  Json record = Json::object();
  record["id"] = id;
  record["status"] = std::string(store::job_status_text(done));
  return record;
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
  TRY_ASSIGN(const store::Job before, mcp_load_job(store, id));
  TRY_ASSIGN(const pipeline::JobNotice notice, pipeline::approve_review_item(store, id, name, false));
  const auto unnoted =
      note(store, id, JobStatus::Renamed, pipeline::with_notice("Approved via your AI assistant.", notice));
  Json record = short_record(store, id, JobStatus::Renamed);
  if (name && record.contains("name") && record["name"].is_string())
    add_note(record, name_note(*name, record["name"].get<std::string>(), before.current_name));
  add_note(record, unnoted);
  return record;
}

Result<Json> reject_suggestion(store::Store& store, int64_t id) {
  TRY(mcp_load_job(store, id));
  TRY(pipeline::reject_review_item(store, id));
  // The desktop program's own reason for a rejection first, then the note.
  auto unnoted = note(store, id, JobStatus::Rejected, "Suggestion rejected; original name kept.");
  if (!unnoted) unnoted = note(store, id, JobStatus::Rejected, "Kept original name (via your AI assistant).");
  Json result = Json::object();
  result["id"] = id;
  result["status"] = std::string(store::job_status_text(JobStatus::Rejected));
  add_note(result, unnoted);
  return result;
}

Result<Json> undo_rename(store::Store& store, int64_t id) {
  TRY(mcp_load_job(store, id));
  TRY_ASSIGN(const pipeline::JobNotice notice, pipeline::undo_job_change(store, id));
  const auto unnoted = note(store, id, JobStatus::Undone,
                            pipeline::with_notice("Rename undone (via your AI assistant).", notice));
  Json record = short_record(store, id, JobStatus::Undone);
  add_note(record, unnoted);
  return record;
}

}  // namespace tarnel::mcp
