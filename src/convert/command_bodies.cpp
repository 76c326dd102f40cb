// The conversion command bodies.
#include "convert/command_bodies.h"

#include "convert/options.h"
#include "store/job_queries.h"
#include "store/jobs.h"

namespace tarnel::convert {

namespace fs = std::filesystem;

namespace {

Result<ConvertFormat> read_target(std::string_view format_text) {
  const auto target = parse_format_id(format_text);
  if (!target) return AppError::invalid("This file can't be converted to that format.");
  return *target;
}

}  // namespace

Result<ConvertOutcome> run_convert_files(store::Store& store, std::span<const std::string> path_texts,
                                         std::string_view format_text) {
  // An unknown format returns here, before the paths are converted or the store is used.
  TRY_ASSIGN(const ConvertFormat target, read_target(format_text));
  const auto paths = to_path_list(path_texts);
  return convert_on_request(store, paths, target);
}

Result<ConvertOutcome> run_convert_job(store::Store& store, int64_t job_id, std::string_view format_text) {
  // The format is checked before the job is loaded, so when both are bad the caller gets the
  // format's error.
  TRY_ASSIGN(const ConvertFormat target, read_target(format_text));
  TRY_ASSIGN(const store::Job job, store::load_job(store, job_id));
  const fs::path path(job.current_path);
  // Passing an error_code makes status report a failure here instead of throwing, and it becomes
  // an ordinary AppError below.
  std::error_code error;
  (void)fs::status(path, error);
  if (error) return AppError::invalid("The file is no longer at its last known location.");
  // The span covers the one local `path`, which lives only until this function returns.
  return convert_on_request(store, std::span(&path, 1), target);
}

}  // namespace tarnel::convert
