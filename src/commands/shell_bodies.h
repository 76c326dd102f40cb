// Commands get_pending_crash_report, discard_crash_report,
// get_problem_report, send_report, check_for_updates, get_pending_update,
// install_update and take_page_state: their bodies live in the desktop shell
// (CommandHost); these hand them the arguments the dispatcher read.
#pragma once

#include <string>

#include "commands/arguments.h"
#include "commands/command_table.h"

namespace tarnel::commands {

Result<std::string> get_pending_crash_report(CommandEnv& env, const NoArgs&);
Result<std::string> discard_crash_report(CommandEnv& env, const NoArgs&);
Result<std::string> get_problem_report(CommandEnv& env, const NoArgs&);
Result<std::string> send_report(CommandEnv& env, const SendReportArgs& args);
Result<std::string> check_for_updates(CommandEnv& env, const NoArgs&);
Result<std::string> get_pending_update(CommandEnv& env, const NoArgs&);
Result<std::string> install_update(CommandEnv& env, const NoArgs&);
Result<std::string> take_page_state(CommandEnv& env, const NoArgs&);

}  // namespace tarnel::commands
