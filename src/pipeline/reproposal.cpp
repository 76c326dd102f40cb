// The re-proposal walk over the review queue.
#include "pipeline/reproposal.h"

#include <limits>

#include "common/utf8.h"
#include "naming/destinations.h"
#include "naming/template.h"
#include "pipeline/job_details.h"
#include "pipeline/rename_step.h"
#include "store/doc_fields.h"
#include "store/job_queries.h"
#include "store/jobs.h"
#include "store/settings_store.h"

namespace tarnel::pipeline {
namespace fs = std::filesystem;
using store::JobStatus;

namespace {

std::string text_member(const nlohmann::json& details, const char* key) {
  const auto it = details.find(key);
  return it != details.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> reasons_of(const nlohmann::json& details) {
  const auto it = details.find("reasons");
  if (it == details.end() || !it->is_array()) return {};
  std::vector<std::string> reasons;
  for (const auto& r : *it) {
    if (!r.is_string()) return {};
    reasons.push_back(r.get<std::string>());
  }
  return reasons;
}

}  // namespace

Result<int64_t> repropose_job(store::Store& store) {
  TRY_ASSIGN(const store::Settings settings, store::load_settings(store));
  const JobStatus review[] = {JobStatus::Review};
  TRY_ASSIGN(const auto queue, store::query_jobs(store, std::span<const JobStatus>(review),
                                                 std::numeric_limits<int64_t>::max()));

  int64_t rewritten = 0;
  for (const store::Job& job : queue) {
    // A repaired path would be written back as the new proposal's folder, and
    // approving would then follow it to some other place.
    if (job.paths_repaired) continue;
    auto fields = details_fields(job.details);
    if (!fields) continue;
    nlohmann::json details = *job.details;
    std::vector<std::string> reasons = reasons_of(details);
    if (!apply_company_names(settings.company_names, *fields, reasons)) continue;

    const auto rendered = naming::render_name_template(text_member(details, "template"), *fields);
    if (!rendered) continue;
    const fs::path current(job.current_path);
    const fs::path base = current.parent_path();
    if (base.empty()) continue;

    std::optional<std::string> folder;
    const auto destination = naming::resolve_destination(text_member(details, "folder"), *fields, base);
    switch (destination.kind) {
      case naming::Destination::Kind::Move:
        folder = path_text_lossy(destination.folder);
        break;
      case naming::Destination::Kind::Stay:
        break;
      case naming::Destination::Kind::Refused:
        folder = job.proposed_dir;
        break;
    }
    const auto convert = details_convert(job.details);
    const std::string extension =
        convert ? std::string(convert::format_id(*convert)) : file_extension_text(current);
    const std::string name = naming::join_file_name(rendered->stem, extension);

    details["fields"] = store::serialize_doc_fields(*fields);
    details["reasons"] = reasons;
    // The card's second-copy note speaks of the old name's file: it is said
    // again of the new name's, or no longer, and the rest of the reason
    // stays as it was.
    std::optional<std::string> reason = job.reason;
    if (const auto said = details.find(kSecondCopyKey); said != details.end()) {
      if (said->is_string() && reason) {
        const std::string note = second_copy_note(fs::path(said->get<std::string>()));
        if (reason->starts_with(note)) {
          reason->erase(0, note.size());
          if (reason->starts_with(' ')) reason->erase(0, 1);
          if (reason->empty()) reason.reset();
        }
      }
      details.erase(kSecondCopyKey);
    }
    const fs::path target = (folder ? fs::path(*folder) : base) / name;
    if (!convert && is_second_copy_of(current, target)) {
      reason = with_second_copy_note(target, reason.value_or(""));
      details[kSecondCopyKey] = path_text_lossy(target.filename());
    }
    // Only while the job still waits for review: a job claimed or deleted
    // meanwhile keeps what it has now.
    std::optional<fs::path> folder_path;
    if (folder) folder_path = fs::path(*folder);
    TRY_ASSIGN(const bool written, store::set_job_proposal_if_review(store, job.id, details, fs::path(name),
                                                                     folder_path, reason));
    if (written) ++rewritten;
  }
  return rewritten;
}

}  // namespace tarnel::pipeline
