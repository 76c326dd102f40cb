// Commands retry_job, reject_job, reveal_job and clear_history.
#include "commands/job_actions.h"

#include <filesystem>

#include <fmt/format.h>

#include "engine/engine.h"
#include "pipeline/approve.h"
#include "pipeline/job_claim.h"
#include "platform/opener.h"
#include "store/job_queries.h"
#include "store/jobs.h"

namespace tarnel::commands {

namespace fs = std::filesystem;
using store::JobStatus;

namespace {

constexpr const char* kNull = "null";

// The file's metadata can be read, links followed: something is there.
bool still_there(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

bool retryable(JobStatus status) {
  switch (status) {
    case JobStatus::Review:
    case JobStatus::Skipped:
    case JobStatus::Failed:
    case JobStatus::Rejected:
    case JobStatus::Undone:
      return true;
    case JobStatus::Processing:
    case JobStatus::Renaming:
    case JobStatus::Renamed:
      return false;
  }
  return false;
}

}  // namespace

Result<std::string> retry_job(CommandEnv& env, const IdArgs& args) {
  const AppState& state = *env.state;
  TRY_ASSIGN(const store::Job job, store::load_job(*state.store, args.id));
  if (!retryable(job.status)) return AppError::invalid("This item cannot be retried right now.");
  if (!still_there(job.current_path))
    return AppError::invalid("The file no longer exists at its last known location.");
  engine::FileJob message{.folder_id = job.folder_id, .job_id = job.id, .path = job.current_path};
  // Offered without waiting: a full queue must never hold the page's thread.
  if (state.engine->job_sender->try_send(message) != engine::SendStatus::Sent)
    return AppError::invalid("tarnel is busy; try again in a moment.");
  return std::string(kNull);
}

Result<std::string> reject_job(CommandEnv& env, const IdArgs& args) {
  store::Store& store = *env.state->store;
  auto rejected = [&]() -> Result<void> {
    TRY(pipeline::reject_review_item(store, args.id));
    // Only while the job is still rejected: a retry or an approval by the
    // assistant in the meantime keeps what it did to the job. The rejection
    // stands without its word when the database refuses that now.
    (void)pipeline::set_job_reason_if(store, args.id, JobStatus::Rejected,
                                      "Suggestion rejected; original name kept.");
    return {};
  }();
  // Also after a failure: the job may have left the queue under the page.
  store::emit_activity_changed(store);
  if (!rejected) return rejected.error();
  return std::string(kNull);
}

Result<std::string> reveal_job(CommandEnv& env, const IdArgs& args) {
  TRY_ASSIGN(const store::Job job, store::load_job(*env.state->store, args.id));
  if (!still_there(job.current_path))
    return AppError::invalid("The file is no longer at its last known location.");
  auto shown = platform::reveal_in_file_manager(job.current_path);
  if (!shown)
    return AppError::invalid(fmt::format("Could not open the file manager: {}", shown.error().display()));
  return std::string(kNull);
}

Result<std::string> clear_history(CommandEnv& env, const NoArgs&) {
  store::Store& store = *env.state->store;
  TRY_ASSIGN(const int64_t deleted, store::clear_history(store));
  store::emit_activity_changed(store);
  return std::to_string(deleted);
}

}  // namespace tarnel::commands
