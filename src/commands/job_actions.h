// Commands retry_job, reject_job, reveal_job and clear_history: the page's
// actions on one job of the activity and review lists, and the clearing of
// the finished history. All run on the thread that delivers the page's
// requests and never wait: a retry only offers the job to the worker.
#pragma once

#include <string>

#include "commands/arguments.h"
#include "commands/command_table.h"

namespace tarnel::commands {

// Hands a job in review, skipped, failed, rejected or undone back to the
// worker, to be processed anew under the same row. Answers null; the worker
// resets the row when it takes the message (and only while the job is still
// retryable), and its change callback tells the page.
Result<std::string> retry_job(CommandEnv& env, const IdArgs& args);

// Keeps a job's original name: review to rejected, with the reason
// "Suggestion rejected; original name kept.". "activity-changed" is sent
// whatever the outcome. Answers null.
Result<std::string> reject_job(CommandEnv& env, const IdArgs& args);

// Shows the job's file selected in the file manager. Answers null.
Result<std::string> reveal_job(CommandEnv& env, const IdArgs& args);

// Deletes every job that is neither processing, renaming nor in review;
// answers how many.
Result<std::string> clear_history(CommandEnv& env, const NoArgs&);

}  // namespace tarnel::commands
