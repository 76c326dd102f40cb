// Command open_logs_folder: the diagnostics card's "Open logs folder", which
// shows the folder of the log file in the file manager, creating it first
// when nothing was logged yet.
#pragma once

#include <string>

#include "commands/arguments.h"
#include "commands/command_table.h"

namespace tarnel::commands {

// Answers null once the file manager was asked to open the folder.
Result<std::string> open_logs_folder(CommandEnv& env, const NoArgs&);

}  // namespace tarnel::commands
