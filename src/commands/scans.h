// Commands scan_folder and cancel_scan: the "Scan now" of a watched folder,
// which takes in the files that were there before the folder was watched,
// and its cancel. The examination runs on a thread of its own; the page
// follows it through the scan record of the status.
#pragma once

#include <string>

#include "commands/arguments.h"
#include "commands/command_table.h"

namespace tarnel::commands {

// Starts a scan of the watched folder `id` (enabled or not) once it is
// available and no scan runs, then tells the page at once. Answers null.
Result<std::string> scan_folder(CommandEnv& env, const IdArgs& args);

// Asks the running scan, if any, to stop at its next entry. Answers null.
Result<std::string> cancel_scan(CommandEnv& env, const NoArgs&);

}  // namespace tarnel::commands
