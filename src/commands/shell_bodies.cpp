// Commands whose bodies the desktop shell provides.
#include "commands/shell_bodies.h"

namespace tarnel::commands {

// Forwards each request to the host and returns its result unchanged, errors included, so the
// host's string is the whole answer. Only the problem report also receives the application state,
// and only sending a report passes on values from the request.
Result<std::string> get_pending_crash_report(CommandEnv& env, const NoArgs&) {
  return env.host.get_pending_crash_report();
}

Result<std::string> discard_crash_report(CommandEnv& env, const NoArgs&) {
  return env.host.discard_crash_report();
}

Result<std::string> get_problem_report(CommandEnv& env, const NoArgs&) {
  return env.host.get_problem_report(*env.state);
}

// The three values go on as received; their length and form are not checked here.
Result<std::string> send_report(CommandEnv& env, const SendReportArgs& args) {
  return env.host.send_report(args.report, args.note, args.email);
}

Result<std::string> check_for_updates(CommandEnv& env, const NoArgs&) {
  return env.host.check_for_updates();
}

Result<std::string> get_pending_update(CommandEnv& env, const NoArgs&) {
  return env.host.get_pending_update();
}

Result<std::string> install_update(CommandEnv& env, const NoArgs&) {
  return env.host.install_update();
}

Result<std::string> take_page_state(CommandEnv& env, const NoArgs&) {
  return env.host.take_page_state();
}

}  // namespace tarnel::commands
