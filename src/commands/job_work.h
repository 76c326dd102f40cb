// Commands undo_job, approve_job, approve_and_trust, approve_all,
// convert_files, convert_job and convert_options: the page's job and
// conversion actions whose file work can take minutes, and the conversion
// offers before them. The actions run on a command-pool thread (the
// dispatcher's asynchronous form); the dispatcher sends "activity-changed"
// after each, whatever its outcome, and then the answer.
#pragma once

#include <string>

#include "commands/arguments.h"
#include "commands/command_table.h"

namespace tarnel::commands {

// null, or the approval's refusal ("This item is no longer waiting for
// review.").
Result<std::string> approve_job(CommandEnv& env, const ApproveArgs& args);
Result<std::string> approve_and_trust(CommandEnv& env, const ApproveTrustArgs& args);
// [approved, failed, [[reason, count], ...]]: the most frequent refusals.
Result<std::string> approve_all(CommandEnv& env, const ApproveAllArgs& args);
Result<std::string> undo_job(CommandEnv& env, const IdArgs& args);
// The conversion's outcome {"jobId", "outputs", "original", "needsFolder"}.
Result<std::string> convert_files(CommandEnv& env, const ConvertFilesArgs& args);
Result<std::string> convert_job(CommandEnv& env, const ConvertJobArgs& args);
// {"files", "common", "onePdf"}; a file that cannot be read is offered
// nothing. Runs on the window's thread and reads at most 4 KiB a file.
Result<std::string> convert_options(CommandEnv& env, const PathsArgs& args);

}  // namespace tarnel::commands
