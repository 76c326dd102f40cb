// Conversion requests: the refusals, the write probe, the job that records
// the conversion, and the answer for the page.
#include "convert/requests.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "common/product.h"
#include "common/utf8.h"
#include "convert/combine.h"
#include "convert/convert_file.h"
#include "platform/file_identity.h"
#include "platform/file_time.h"
#include "platform/os_error.h"
#include "store/job_queries.h"
#include "store/jobs.h"
#include "store/settings.h"
#include "store/settings_store.h"
#include "store/stored_path.h"
#include "store/temporaries.h"

namespace tarnel::convert {

namespace fs = std::filesystem;
using store::JobStatus;

namespace {

// The checks of one path, before anything is written: it exists, it is a
// plain visible file (not a link, folder, FIFO, device or socket), and no
// job is working on it.
Result<void> check_request_path(store::Store& store, const fs::path& path) {
  std::error_code error;
  const auto own = fs::symlink_status(path, error);
  if (error || !fs::exists(own)) return AppError::invalid("The file no longer exists.");
  // Linux has no offline, system or temporary attributes; hidden is a name
  // that starts with ".".
  const std::string name = path_text_lossy(path.filename());
  if (!fs::is_regular_file(own) || name.starts_with('.'))
    return AppError::invalid("This file can't be converted (it is a link, hidden, or online only).");
  // A path the jobs can't record is refused here, with the store's own
  // error, before the first file of a request of several moves.
  TRY(store::stored_path(path));

  TRY_ASSIGN(const bool busy, store::job_in_progress_at(store, path));
  if (busy)
    return AppError::invalid(fmt::format("{} is working on this file; try again in a moment.", kProductName));
  return {};
}

// Creates and removes a new file in `folder`, so that a folder that takes no
// new file is refused before a job exists. Requests run at the same time in
// one folder, so each probe has a name of its own (the process-wide counter),
// and a name that is taken anyway is no refusal: the next one is tried.
// Where the probes will be is recorded first, so that a kill between the
// creation and the removal leaves nothing the start-up does not remove.
Result<void> probe_folder(store::Store& store, const fs::path& folder) {
  static std::atomic<uint64_t> next_probe{0};
  constexpr int kProbeAttempts = 100;
  const std::string tag = fmt::format("probe-{}", ::getpid());
  TRY_ASSIGN(const int64_t record, store::record_temporaries(store, folder, tag));
  int code = EEXIST;
  bool left = false;
  for (int attempt = 0; attempt < kProbeAttempts && code == EEXIST; ++attempt) {
    const fs::path probe = folder / fmt::format("{}{}-{}.tmp", TEMP_PREFIX, tag, next_probe++);
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      left = ::unlink(probe.c_str()) != 0 && errno != ENOENT;
      code = 0;
      break;
    }
    code = errno;
  }
  // The record goes once the probe is: a probe that stayed (a folder that
  // takes new files but lets none go) is the start-up's to remove. A record
  // that cannot be dropped now names nothing left; the start-up drops it.
  if (!left) (void)store::forget_temporaries(store, record);
  if (code == 0) return {};
  return AppError::invalid(fmt::format("{} can't save files in {}: {}", kProductName, path_text_lossy(folder),
                                       platform::os_error_text(code)));
}

Result<store::FileFacts> job_file_stats(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return platform::last_os_error();
  store::FileFacts facts;
  facts.file_id = platform::file_identity(path);
  facts.size = static_cast<int64_t>(st.st_size);
  facts.modified_ns = platform::unix_ns(st.st_mtim);
  return facts;
}

}  // namespace

nlohmann::ordered_json convert_outcome_json(const ConvertOutcome& outcome) {
  nlohmann::ordered_json json;
  json["jobId"] = outcome.job_id ? nlohmann::ordered_json(*outcome.job_id) : nlohmann::ordered_json(nullptr);
  json["outputs"] = outcome.outputs;
  json["original"] =
      outcome.original ? nlohmann::ordered_json(*outcome.original) : nlohmann::ordered_json(nullptr);
  json["needsFolder"] =
      outcome.needs_folder ? nlohmann::ordered_json(*outcome.needs_folder) : nlohmann::ordered_json(nullptr);
  json["note"] = outcome.note ? nlohmann::ordered_json(*outcome.note) : nlohmann::ordered_json(nullptr);
  return json;
}

AppError convert_error_to_app(const ConvertError& error) {
  switch (error.kind) {
    case ConvertError::Kind::App:
      if (error.app) return *error.app;
      break;
    case ConvertError::Kind::NoFreeName:
      return AppError::invalid("No free filename was available.");
    case ConvertError::Kind::Message:
      break;
  }
  return AppError::invalid(error.message);
}

std::vector<std::string> output_file_names(std::span<const fs::path> paths) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const fs::path& path : paths) names.push_back(path_text_lossy(path.filename()));
  return names;
}

Result<ConvertOutcome> convert_on_request(store::Store& store, std::span<const fs::path> paths,
                                          ConvertFormat target) {
  if (paths.empty()) return AppError::invalid("Choose a file to convert.");
  for (const fs::path& path : paths) TRY(check_request_path(store, path));

  const fs::path& lead = paths.front();
  const auto source = detect_convert_kind(lead);
  if (!source) return AppError::invalid("This file type can't be converted.");
  if (paths.size() == 1 && source->format == target)
    return AppError::invalid("The file is already in that format.");
  if (paths.size() > 1 && target != ConvertFormat::Pdf)
    return AppError::invalid("Only images can be combined into one PDF.");
  const fs::path folder = lead.parent_path();
  if (folder.empty()) return AppError::invalid("file has no parent folder");
  TRY(probe_folder(store, folder));

  TRY_ASSIGN(const store::Settings settings, store::load_settings(store));
  const bool keep_beside = settings.convert_originals == store::ConvertOriginals::Beside;
  TRY_ASSIGN(const store::FileFacts facts, job_file_stats(lead));

  TRY_ASSIGN(const int64_t job_id, store::insert_job(store, std::nullopt, lead, facts));
  store::JobOutcome analysis;
  analysis.file_kind = std::string(kind_label(source->kind));
  analysis.details = nlohmann::json{{"method", "convert"},
                                    {"fields", nlohmann::json::object()},
                                    {"reasons", nlohmann::json::array()},
                                    {"concerns", nlohmann::json::array()}};
  TRY(store::save_job_analysis(store, job_id, JobStatus::Processing, analysis));
  TRY(store::set_job_converting(store, job_id, format_id(target)));

  const std::string stem = split_file_name(lead).first;
  ConversionResult result =
      paths.size() == 1
          ? run_conversion(
                store, job_id, lead,
                [&](OutputSet& set) { return convert_file(lead, source->kind, source->format, target, set); },
                folder, stem, keep_beside)
          : combine_images_to_pdf(store, job_id, paths, folder, stem, keep_beside);

  if (auto* error = std::get_if<ConvertError>(&result)) {
    // Files this run placed and could not take back are known only through
    // the job's rows: the job stays in "renaming", for the start-up recovery
    // and for undo, instead of being deleted with them.
    if (!error->files_remain) TRY(store::delete_job(store, job_id));
    return convert_error_to_app(*error);
  }
  const auto& done = std::get<ConvertedFiles>(result);
  TRY(store::mark_job_renamed(
      store, job_id, done.outputs.front(),
      done.note ? fmt::format("Converted. {}", *done.note) : std::string("Converted.")));
  ConvertOutcome outcome;
  outcome.job_id = job_id;
  outcome.outputs = output_file_names(done.outputs);
  if (!done.originals.empty()) outcome.original = path_text_lossy(done.originals.front());
  outcome.note = done.note;
  return outcome;
}

}  // namespace tarnel::convert
