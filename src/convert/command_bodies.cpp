// The conversion command bodies.
#include "convert/command_bodies.h"

#include <fmt/format.h>

#include <exception>
#include <future>

#include "convert/options.h"
#include "store/jobs.h"

namespace tarnel::convert {

namespace fs = std::filesystem;

namespace {

Result<ConvertFormat> read_target(std::string_view format_text) {
  const auto target = parse_format_id(format_text);
  if (!target) return AppError::invalid("This file can't be converted to that format.");
  return *target;
}

Result<std::string> job_current_path(store::Store& store, int64_t job_id) {
  auto lock = store.lock();
  TRY_ASSIGN(auto stmt, lock->prepare("SELECT current_path FROM jobs WHERE id = ?1"));
  TRY(stmt.bind_all(job_id));
  TRY_ASSIGN(bool row, stmt.step());
  if (!row) return AppError::not_found(fmt::format("job {}", job_id));
  return stmt.column_text(0);
}

}  // namespace

Result<ConvertOutcome> run_convert_files(store::Store& store, std::span<const std::string> path_texts,
                                         std::string_view format_text, const KindDetector& detect) {
  TRY_ASSIGN(const ConvertFormat target, read_target(format_text));
  const auto paths = to_path_list(path_texts);
  return convert_on_request(store, paths, target, detect);
}

Result<ConvertOutcome> run_convert_job(store::Store& store, int64_t job_id, std::string_view format_text,
                                       const KindDetector& detect) {
  TRY_ASSIGN(const ConvertFormat target, read_target(format_text));
  TRY_ASSIGN(const std::string current, job_current_path(store, job_id));
  const fs::path path(current);
  std::error_code error;
  (void)fs::status(path, error);
  if (error) return AppError::invalid("The file is no longer at its last known location.");
  return convert_on_request(store, std::span(&path, 1), target, detect);
}

Result<nlohmann::ordered_json> finish_convert_command(store::Store& store,
                                                      const std::function<Result<ConvertOutcome>()>& work) {
  std::future<Result<ConvertOutcome>> running = std::async(std::launch::async, work);
  std::optional<Result<ConvertOutcome>> done;
  try {
    done.emplace(running.get());
  } catch (const std::exception& failure) {
    return AppError::invalid(fmt::format("The conversion stopped unexpectedly: {}", failure.what()));
  } catch (...) {
    return AppError::invalid("The conversion stopped unexpectedly.");
  }
  store::emit_activity_changed(store);
  if (!*done) return std::move(done->error());
  return convert_outcome_json(**done);
}

}  // namespace tarnel::convert
