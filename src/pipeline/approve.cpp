// Approvals. The order matters: everything that only reads comes before the
// claim, so a refused approval writes nothing; after the claim every failure
// puts the job back into review with its previous reason.
#include "pipeline/approve.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "common/ascii.h"
#include "common/unicode.h"
#include "naming/destinations.h"
#include "naming/template.h"
#include "pipeline/job_claim.h"
#include "pipeline/job_details.h"
#include "pipeline/rename_step.h"
#include "store/settings_store.h"

namespace tarnel::pipeline {
namespace fs = std::filesystem;
using store::JobStatus;

namespace {

constexpr std::string_view kNotInReview = "This item is no longer waiting for review.";
constexpr double kConfidenceSlack = 0.000000001;

bool ends_with_extension(std::string_view name, std::string_view extension) {
  if (extension.empty() || name.size() <= extension.size()) return false;
  return name.substr(name.size() - extension.size()) == extension &&
         name[name.size() - extension.size() - 1] == '.';
}

bool ends_with_extension_ci(std::string_view name, std::string_view extension) {
  if (extension.empty() || name.size() <= extension.size()) return false;
  return equal_ascii_ci(name.substr(name.size() - extension.size()), extension) &&
         name[name.size() - extension.size() - 1] == '.';
}

std::string without_extension(std::string_view name, std::string_view extension) {
  if (!ends_with_extension(name, extension)) return std::string(name);
  return std::string(name.substr(0, name.size() - extension.size() - 1));
}

// The user's name as a stem: cleaned by the one file-name builder, which
// drops forbidden and control characters and refuses separators. What comes
// out must still be one plain name, never a path or "." and "..".
Result<std::string> user_stem(std::string_view name, std::string_view final_extension) {
  auto built = naming::make_file_name(name, final_extension);
  if (!built.ok()) return AppError::invalid(upper_first(built.error().message()));
  const std::string& file_name = *built;
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
    return AppError::invalid("The filename is empty");
  return without_extension(file_name, final_extension);
}

struct Sender {
  std::string organization;
  std::string type;
};

std::optional<Sender> sender_of(const store::Job& job) {
  const auto fields = details_fields(job.details);
  if (!fields || !fields->vendor) return std::nullopt;
  const auto& type = fields->type_key ? fields->type_key : fields->document_type;
  if (!type) return std::nullopt;
  return Sender{*fields->vendor, *type};
}

Result<void> write_reason_if_renamed(store::Store& store, int64_t id, const std::string& reason) {
  TRY(set_job_reason_if(store, id, JobStatus::Renamed, reason));
  return {};
}

// The answer when the approval was done and only the trust could not be
// saved: the file stays approved and renamed, so the answer says so first,
// and then why the trust was not saved, by the error's cause as the
// approval's own refusal is. Invalid, with the error's cause.
AppError untrusted_refusal(const AppError& error, const Sender& sender) {
  std::string text;
  if (error.kind() == AppError::Kind::Db && error.outcome_unknown())
    text = fmt::format(
        "The file was approved, but the database could not confirm whether it saved {} as a trusted "
        "sender; the next start settles it.",
        sender.organization);
  else if (error.kind() == AppError::Kind::Db && error.cause() == AppError::Cause::DiskFull)
    text = fmt::format(
        "The file was approved, but {} could not be trusted because the disk of the data folder is full; "
        "approve and trust its next document when there is space.",
        sender.organization);
  else if (error.kind() == AppError::Kind::Db && error.cause() == AppError::Cause::DatabaseBusy)
    text = fmt::format(
        "The file was approved, but {} could not be trusted because another program kept the database "
        "locked; approve and trust its next document in a moment.",
        sender.organization);
  else
    text = fmt::format("The file was approved, but {} could not be trusted ({}).", sender.organization,
                       error.display());
  AppError refusal = AppError::invalid(std::move(text)).with_cause(error.cause());
  if (error.outcome_unknown()) return std::move(refusal).with_outcome_unknown();
  return refusal;
}

}  // namespace

AppError return_job_to_review(store::Store& store, int64_t id,
                              const std::optional<std::string>& previous_reason, std::string message) {
  auto reset = store::set_job_status(store, id, JobStatus::Review, previous_reason);
  if (!reset.ok()) return std::move(reset).error();
  return AppError::invalid(std::move(message));
}

namespace {

// `claimed` is set once the approval holds the job.
Result<JobNotice> approve_held(store::Store& store, int64_t id, const std::optional<std::string>& name,
                               bool keep_format, bool& claimed_out) {
  TRY_ASSIGN(const store::Job job, load_job(store, id));
  if (job.status != JobStatus::Review) return AppError::invalid(std::string(kNotInReview));

  const fs::path current(job.current_path);
  const std::string current_extension = file_extension_text(current);
  const auto planned = details_convert(job.details);
  std::optional<convert::ConvertFormat> conversion;
  if (!keep_format) conversion = planned;
  const std::string proposal_extension =
      planned ? std::string(convert::format_id(*planned)) : current_extension;
  const std::string final_extension =
      conversion ? std::string(convert::format_id(*conversion)) : current_extension;

  std::string stem;
  if (name) {
    // A name typed with the file's own extension names the file the
    // approval makes: "x.jpg" for a photo converted to PDF is "x.pdf".
    std::string_view typed = unicode::trim(*name);
    if (conversion && final_extension != current_extension &&
        ends_with_extension_ci(typed, current_extension))
      typed.remove_suffix(current_extension.size() + 1);
    TRY_ASSIGN(stem, user_stem(typed, final_extension));
  } else {
    if (!job.proposed_name) return AppError::invalid("No suggested name.");
    // Only the pipeline writes the suggestion, cleaned; a damaged row must
    // still not move a file out of its folder, so it is checked as a user's
    // name would be.
    TRY_ASSIGN(stem, user_stem(without_extension(*job.proposed_name, proposal_extension), final_extension));
  }
  if (!job.size || !job.modified_ns || *job.size < 0)
    return AppError::invalid("Missing file details; retry instead.");
  if (job.proposed_dir) {
    // The stored folder gets the check a folder rule gets before it is used.
    const fs::path proposed(*job.proposed_dir);
    const bool climbs = std::any_of(proposed.begin(), proposed.end(),
                                    [](const fs::path& part) { return part == ".." || part == "."; });
    if (!proposed.is_absolute() || climbs)
      return AppError::invalid("Not moved: the suggested folder is not a full folder path.");
    if (auto location = naming::check_folder_location(proposed); !location)
      return AppError::invalid("Not moved: " + location.error().display());
  }
  const ExpectedIdentity expected{job.file_id, static_cast<uint64_t>(*job.size), *job.modified_ns};

  auto claim = set_job_status_if(store, id, JobStatus::Review, JobStatus::Renaming);
  // Nothing was written: the job still waits in review.
  if (!claim) return unwritten_refusal(std::move(claim).error(), ClaimedAction::Approve);
  if (!*claim) return AppError::invalid(std::string(kNotInReview));
  claimed_out = true;

  const auto back = [&](std::string message) {
    return return_job_to_review(store, id, job.reason, std::move(message));
  };
  // A failure of the step before the file changed: said by its cause when
  // the database refused it for now, so that the user knows that trying
  // again later helps; the answer keeps the cause for its callers.
  const auto back_after = [&](const AppError& error) {
    const auto text = unwritten_text(error, ClaimedAction::Approve);
    if (!text) return back(error.display());
    AppError returned = back(std::string(*text));
    if (returned.kind() != AppError::Kind::Invalid) return returned;
    return std::move(returned).with_cause(error.cause());
  };

  fs::path folder;
  if (job.proposed_dir) {
    folder = fs::path(*job.proposed_dir);
  } else {
    folder = current.parent_path();
    if (folder.empty()) return back("file has no parent folder");
  }

  Result<RenameOutcome> step = RenameOutcome::changed();
  if (!conversion) {
    step = rename_to_target(store, id, current, folder, stem, final_extension, expected);
  } else {
    auto settings = store::load_settings(store);
    if (!settings.ok()) return back_after(settings.error());
    step = rename_and_convert(store, id, current, folder, stem, *conversion, expected,
                              settings->convert_originals == store::ConvertOriginals::Beside);
  }
  if (!step.ok()) {
    // A file already moved (or converted) whose job could not be recorded
    // stays with the job in "renaming" for the start-up recovery; back in
    // review with its old path, nothing would track the file any more.
    if (rename_left_in_progress(store, id)) return unrecorded_refusal(step.error(), ClaimedAction::Approve);
    return back_after(step.error());
  }

  using Kind = RenameOutcome::Kind;
  switch (step->kind) {
    case Kind::Renamed: {
      // Only while still "renamed": an undo (here or in the other process)
      // may have claimed and finished the job since the step. What the
      // conversion had to tell stays after the approval's word.
      JobNotice notice;
      if (!step->text.empty()) notice = step->text;
      // The file is renamed and so recorded: a word the database cannot
      // take now does not make the approval a failure (the job keeps the
      // word it had).
      (void)write_reason_if_renamed(store, id,
                                    with_notice(name ? "Approved with your edit." : "Approved.", notice));
      return notice;
    }
    case Kind::Failed:
      // The file moved and the job is failed where it is now: back in review
      // it would point at a file that is no longer waiting there.
      return AppError::invalid(step->text);
    case Kind::Duplicate: {
      std::string reason = duplicate_reason(step->path);
      TRY(store::set_job_status(store, id, JobStatus::Skipped, reason));
      return AppError::invalid(std::move(reason));
    }
    case Kind::Changed: {
      // A file that is no longer there did not change: it went, and
      // analyzing it again cannot help.
      std::error_code ec;
      if (fs::symlink_status(current, ec).type() == fs::file_type::not_found)
        return back("The file is no longer at its last known location.");
      return back("The file changed since it was analyzed. Use Retry to analyze it again.");
    }
    case Kind::AlreadyNamed:
      return back("The file already has that name.");
    case Kind::NoFreeName:
      return back("No free filename was available.");
    case Kind::NotConverted:
      return back(step->text);
  }
  throw Panic("unknown rename outcome");
}

}  // namespace

Result<JobNotice> approve_review_item(store::Store& store, int64_t id, const std::optional<std::string>& name,
                                      bool keep_format) {
  bool claimed = false;
  auto approved = approve_held(store, id, name, keep_format, claimed);
  // Whatever the approval left is no longer this actor's work: a job it
  // left "renaming" (its record refused after the file moved) is the
  // recovery's from now on, during this run. An approval that never held
  // the job leaves alone whatever else holds it.
  if (claimed) store.release_job(id);
  return approved;
}

Result<void> reject_review_item(store::Store& store, int64_t id) {
  auto claim = set_job_status_if(store, id, JobStatus::Review, JobStatus::Rejected);
  if (!claim) return unwritten_refusal(std::move(claim).error(), ClaimedAction::Reject);
  if (!*claim) return AppError::invalid(std::string(kNotInReview));
  return {};
}

Result<ApproveAllOutcome> approve_all(store::Store& store, double min_confidence,
                                      std::span<const int64_t> keep_waiting) {
  const JobStatus review[] = {JobStatus::Review};
  TRY_ASSIGN(const auto queue, store::query_jobs(store, std::span<const JobStatus>(review),
                                                 std::numeric_limits<int64_t>::max()));
  ApproveAllOutcome outcome;
  // Every distinct refusal, counted; the queue bounds how many there are.
  std::vector<std::pair<std::string, int64_t>> reasons;
  // A database that refused for now (its disk full, a lock held past the
  // busy time) refuses the next approval the same way, each after its own
  // wait: the rest are not tried, and are counted under that refusal.
  std::optional<std::string> database_refused;
  for (const store::Job& job : queue) {
    if (!job.confidence || *job.confidence + kConfidenceSlack < min_confidence) continue;
    if (std::find(keep_waiting.begin(), keep_waiting.end(), job.id) != keep_waiting.end()) continue;
    std::string reason;
    if (database_refused) {
      reason = *database_refused;
    } else {
      auto approved = approve_review_item(store, job.id, std::nullopt, false);
      if (approved.ok()) {
        ++outcome.approved;
        continue;
      }
      reason = approved.error().display();
      const AppError::Cause cause = approved.error().cause();
      if (cause == AppError::Cause::DiskFull || cause == AppError::Cause::DatabaseBusy)
        database_refused = reason;
    }
    ++outcome.failed;
    auto seen =
        std::find_if(reasons.begin(), reasons.end(), [&](const auto& r) { return r.first == reason; });
    if (seen == reasons.end())
      reasons.emplace_back(std::move(reason), 1);
    else
      ++seen->second;
  }
  std::stable_sort(reasons.begin(), reasons.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (reasons.size() > kApproveAllReasons) reasons.resize(kApproveAllReasons);
  outcome.reasons = std::move(reasons);
  return outcome;
}

Result<void> approve_and_trust(store::Store& store, int64_t id, const std::optional<std::string>& name) {
  TRY_ASSIGN(const store::Job job, load_job(store, id));
  const auto sender = sender_of(job);
  if (!sender)
    return AppError::invalid("No sender and document type were found, so there's nothing to trust.");
  TRY_ASSIGN(const JobNotice notice, approve_review_item(store, id, name, false));

  // One transaction around read, append and save: a settings change made by
  // another window or the connector in between is kept.
  // The approval is done whatever happens to the trust: a refused save is
  // answered as that alone, and the job keeps the approval's word.
  auto trusted = store::modify_settings(store, [&](store::Settings& settings) -> Result<void> {
    for (const auto& entry : settings.trusted_senders)
      if (trusted_sender_matches(entry, sender->organization, sender->type)) return {};
    settings.trusted_senders.push_back({sender->organization, sender->type});
    return {};
  });
  if (!trusted) return untrusted_refusal(trusted.error(), *sender);
  // Approved and trusted: only the word about it is left, and its failure
  // undoes neither.
  (void)write_reason_if_renamed(
      store, id,
      with_notice(fmt::format("Approved; {} is now trusted for {}.", sender->organization,
                              unicode::to_lower(sender->type)),
                  notice));
  return {};
}

}  // namespace tarnel::pipeline
