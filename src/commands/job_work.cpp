// The blocking job and conversion commands.
#include "commands/job_work.h"

#include "convert/command_bodies.h"
#include "convert/options.h"
#include "pipeline/approve.h"
#include "pipeline/undo.h"
#include "store/naming_rules.h"

namespace tarnel::commands {

namespace {

// Adapts the approval, undo and conversion calls to the text answers the page expects. Each
// command passes its arguments and, where needed, the store to the pipeline or the converter, then
// turns the result into JSON or hands its error on unchanged. No state is kept here between calls.
const std::string kNull = "null";

// Drops the value of a successful call, whatever its type, so callers with different result types
// share one answer.
template <class T>
Result<std::string> null_or_error(Result<T> done) {
  if (!done) return std::move(done).error();
  return kNull;
}

Result<std::string> outcome_or_error(Result<convert::ConvertOutcome> done) {
  if (!done) return std::move(done).error();
  return store::dump_compact(convert::convert_outcome_json(*done));
}

}  // namespace

Result<std::string> approve_job(CommandEnv& env, const ApproveArgs& args) {
  return null_or_error(
      pipeline::approve_review_item(*env.state->store, args.id, args.name, args.keep_format));
}

Result<std::string> approve_and_trust(CommandEnv& env, const ApproveTrustArgs& args) {
  return null_or_error(pipeline::approve_and_trust(*env.state->store, args.id, args.name));
}

Result<std::string> approve_all(CommandEnv& env, const ApproveAllArgs& args) {
  // Items that were refused are counted inside a successful outcome; only an error of the call as
  // a whole returns here.
  TRY_ASSIGN(const auto outcome,
             pipeline::approve_all(*env.state->store, args.min_confidence, args.keep_waiting));
  // [approved, failed, [[reason, count], ...]]: the page says why as well as
  // how many.
  auto reasons = nlohmann::ordered_json::array();
  for (const auto& [reason, count] : outcome.reasons)
    reasons.push_back(nlohmann::ordered_json::array({reason, count}));
  // Twelve approvals and three failures for two reasons give [12,3,[["first reason",2],["second
  // reason",1]]].
  return store::dump_compact(nlohmann::ordered_json::array({outcome.approved, outcome.failed, reasons}));
}

Result<std::string> undo_job(CommandEnv& env, const IdArgs& args) {
  return null_or_error(pipeline::undo_job_change(*env.state->store, args.id));
}

Result<std::string> convert_files(CommandEnv& env, const ConvertFilesArgs& args) {
  return outcome_or_error(convert::run_convert_files(*env.state->store, args.paths, args.format));
}

Result<std::string> convert_job(CommandEnv& env, const ConvertJobArgs& args) {
  return outcome_or_error(convert::run_convert_job(*env.state->store, args.id, args.format));
}

Result<std::string> convert_options(CommandEnv&, const PathsArgs& args) {
  const auto paths = convert::to_path_list(args.paths);
  return store::dump_compact(convert::convert_options_json(convert::convert_options(paths)));
}

}  // namespace tarnel::commands
