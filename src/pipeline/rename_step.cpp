// The rename step and rename-then-convert. The order inside each step is what
// keeps users' files safe: the file is compared with what was analysed before
// anything else, nothing is written before the checks pass, the intent is in
// the job row before the move, and the move itself never replaces a file.
#include "pipeline/rename_step.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>
#include <vector>

#include "common/unicode.h"
#include "common/utf8.h"
#include "naming/template.h"
#include "pipeline/screening.h"
#include "platform/file_identity.h"
#include "platform/fsops.h"
#include "platform/os_error.h"
#include "store/jobs.h"
#include "store/stored_path.h"

namespace tarnel::pipeline {
namespace fs = std::filesystem;
using store::JobStatus;

namespace {

constexpr int kMoveAttempts = 5;
constexpr int kMaxCounter = 999;
constexpr int64_t kPathBudget = 250;
constexpr int64_t kMinBase = 8;

bool is_not_found(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// True when nothing can be read at `path`: the name is free to take.
bool is_free(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return ec || status.type() == fs::file_type::not_found;
}

// Changed, or the source's size when it still is the analysed file.
struct IdentityCheck {
  bool changed = false;
  uint64_t size = 0;
};

Result<IdentityCheck> check_identity(const fs::path& source, const ExpectedIdentity& expected) {
  std::error_code ec;
  const fs::file_status status = fs::status(source, ec);
  if (ec) {
    if (is_not_found(ec)) return IdentityCheck{true, 0};
    return platform::os_error(ec.value());
  }
  if (!fs::is_regular_file(status)) return IdentityCheck{true, 0};
  const uint64_t size = fs::file_size(source, ec);
  if (ec)
    return is_not_found(ec) ? Result<IdentityCheck>(IdentityCheck{true, 0}) : platform::os_error(ec.value());
  const auto written = fs::last_write_time(source, ec);
  if (ec)
    return is_not_found(ec) ? Result<IdentityCheck>(IdentityCheck{true, 0}) : platform::os_error(ec.value());
  const auto identity = platform::file_identity(source);
  const bool changed = size != expected.size || modified_ns_since_epoch(written) != expected.modified_ns ||
                       identity != expected.file_id;
  return IdentityCheck{changed, size};
}

Result<void> create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    return AppError::invalid(
        fmt::format("Could not create {}: {}", path_text(folder), platform::os_error_text(ec.value())));
  return {};
}

// The first name in `folder` for `base` that is free or is `source` itself.
std::optional<fs::path> first_free_candidate(const fs::path& folder, const std::string& base,
                                             std::string_view extension, const fs::path& source) {
  for (int n = 1; n <= kMaxCounter; ++n) {
    const std::string stem = n == 1 ? base : fmt::format("{} ({})", base, n);
    fs::path candidate = folder / join_name_and_extension(stem, extension);
    if (same_path_text(candidate, source) || is_free(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<void> record_intent(store::Store& store, int64_t job_id, const fs::path& candidate) {
  TRY_ASSIGN(std::string target, store::stored_path(candidate));
  auto lock = store.lock();
  TRY_ASSIGN(auto stmt,
             lock->prepare(fmt::format(
                 "UPDATE jobs SET status = 'renaming', target_path = ?2, updated_at = {} WHERE id = ?1",
                 store::NOW_SQL)));
  TRY(stmt.bind_all(job_id, target));
  return stmt.run();
}

// A kept copy of the source with the same bytes in folder/Originals.
std::optional<fs::path> kept_copy(const fs::path& source, const fs::path& folder, uint64_t size) {
  std::error_code ec;
  fs::directory_iterator it(folder / "Originals", ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    if (same_path_text(entry, source)) continue;
    std::error_code e;
    const auto own = fs::symlink_status(entry, e);
    if (e || fs::is_symlink(own)) continue;
    const auto status = fs::status(entry, e);
    if (e || fs::is_directory(status)) continue;
    const uint64_t entry_size = fs::file_size(entry, e);
    if (e || entry_size != size) continue;
    auto same = platform::files_have_same_content(source, entry);
    if (same.ok() && *same) return entry;
  }
  return std::nullopt;
}

// What converting the renamed file gave: its outputs (the first is the main
// one), or a sentence for the user, or no free name, or a store error.
struct ConversionResult {
  std::vector<fs::path> outputs;
  std::string message;
  bool no_free_name = false;
  std::optional<AppError> error;
};

// Converting one file and placing its outputs and original is not part of
// this build yet: until it is, every conversion is refused with a sentence
// the user sees ("Couldn't save it as PDF: ... Renamed it as it is."), and no
// file is touched.
ConversionResult convert_after_rename(store::Store&, int64_t, const fs::path&, const ConvertSource&,
                                      convert::ConvertFormat, const fs::path&, std::string_view, bool) {
  ConversionResult result;
  result.message = "Converting files isn't available in this version yet.";
  return result;
}

}  // namespace

int64_t modified_ns_since_epoch(fs::file_time_type time) {
  const auto sys = std::chrono::file_clock::to_sys(time);
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
  return ns < 0 ? 0 : ns;
}

std::string path_text(const fs::path& path) {
  return utf8_lossy(path.native());
}

bool same_path_text(const fs::path& a, const fs::path& b) {
  if (a.native() == b.native()) return true;
  const auto ia = platform::file_identity(a);
  if (!ia) return false;
  const auto ib = platform::file_identity(b);
  return ib && *ia == *ib;
}

std::string file_extension_text(const fs::path& path) {
  const std::string name = path_text(path.filename());
  if (name == "..") return {};
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string join_name_and_extension(std::string_view stem, std::string_view extension) {
  if (extension.empty()) return std::string(stem);
  return fmt::format("{}.{}", stem, extension);
}

std::string duplicate_reason(const fs::path& existing) {
  return fmt::format(
      "Same content as “{}”, which is already there: this is a second copy, so it was left unchanged.",
      path_text(existing.filename()));
}

Result<RenameOutcome> rename_to_target(store::Store& store, int64_t job_id, const fs::path& source,
                                       const fs::path& folder, std::string_view stem,
                                       std::string_view extension, const ExpectedIdentity& expected) {
  TRY_ASSIGN(const IdentityCheck check, check_identity(source, expected));
  if (check.changed) return RenameOutcome::changed();

  const fs::path target = folder / join_name_and_extension(stem, extension);
  if (!same_path_text(target, source)) {
    auto same = platform::files_have_same_content(source, target);
    if (same.ok() && *same) return RenameOutcome::duplicate(target);
  }
  TRY(create_folder(folder));

  for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
    // Room for the separator, the dot and a counter " (999)".
    const int64_t budget =
        std::max<int64_t>(0, kPathBudget - (static_cast<int64_t>(unicode::char_count(path_text(folder))) +
                                            static_cast<int64_t>(unicode::char_count(extension)) +
                                            (extension.empty() ? 0 : 1) + 7));
    if (budget < kMinBase) return RenameOutcome::no_free_name();
    const std::string base = unicode::char_count(stem) <= static_cast<size_t>(budget)
                                 ? std::string(stem)
                                 : naming::truncate_at_separator(stem, static_cast<size_t>(budget));
    const auto candidate = first_free_candidate(folder, base, extension, source);
    if (!candidate) return RenameOutcome::no_free_name();
    if (same_path_text(*candidate, source)) return RenameOutcome::already_named();

    TRY(record_intent(store, job_id, *candidate));
    auto moved = platform::move_file(source, *candidate);
    if (!moved.ok()) {
      if (platform::is_already_exists(moved.error())) continue;  // another program took the name
      return AppError::invalid(fmt::format("Rename failed: {}", moved.error().display()));
    }
    TRY(store::set_job_status_and_path(store, job_id, JobStatus::Renamed, *candidate, std::nullopt));
    // A move across file systems makes a new file: record it, or the engine
    // would take the renamed file for a new one.
    const auto identity = platform::file_identity(*candidate);
    if (identity != expected.file_id) TRY(store::set_job_file_id(store, job_id, identity));
    return RenameOutcome::renamed(*candidate);
  }
  return RenameOutcome::no_free_name();
}

Result<RenameOutcome> rename_and_convert(store::Store& store, int64_t job_id, const fs::path& source,
                                         const fs::path& folder, std::string_view stem,
                                         convert::ConvertFormat format, const ExpectedIdentity& expected,
                                         bool keep_beside) {
  TRY_ASSIGN(const IdentityCheck check, check_identity(source, expected));
  if (check.changed) return RenameOutcome::changed();
  if (auto copy = kept_copy(source, folder, check.size)) return RenameOutcome::duplicate(*copy);
  const auto kind = detect_convert_kind(source);
  if (!kind) return RenameOutcome::not_converted("This file type can't be converted.");
  TRY(create_folder(folder));
  TRY(store::set_job_converting(store, job_id, convert::format_id(format)));

  ConversionResult converted =
      convert_after_rename(store, job_id, source, *kind, format, folder, stem, keep_beside);
  if (converted.error) return std::move(*converted.error);
  if (!converted.outputs.empty()) {
    // The conversion's rows stay even when this update fails: they are what
    // lets the outputs be found and undone.
    TRY(store::mark_job_renamed(store, job_id, converted.outputs.front(), std::nullopt));
    return RenameOutcome::renamed(converted.outputs.front());
  }
  TRY(store::clear_job_conversion(store, job_id));
  TRY(store::set_job_status(store, job_id, JobStatus::Processing, std::nullopt));
  if (converted.no_free_name) return RenameOutcome::no_free_name();
  return RenameOutcome::not_converted(std::move(converted.message));
}

}  // namespace tarnel::pipeline
