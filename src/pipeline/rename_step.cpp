// The rename step and rename-then-convert. The order inside each step is what
// keeps users' files safe: the file is compared with what was analysed before
// anything else, nothing is written before the checks pass, the intent is in
// the job row before the move, and the move itself never replaces a file.
#include "pipeline/rename_step.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>
#include <variant>
#include <vector>

#include "common/quoted.h"
#include "common/utf8.h"
#include "convert/convert_file.h"
#include "convert/placing.h"
#include "naming/free_name.h"
#include "naming/template.h"
#include "pipeline/screening.h"
#include "platform/file_identity.h"
#include "platform/file_time.h"
#include "platform/file_write.h"
#include "platform/folder_trust.h"
#include "platform/fsops.h"
#include "platform/mount_places.h"
#include "platform/os_error.h"
#include "store/job_queries.h"
#include "store/jobs.h"
#include "store/moves.h"

namespace tarnel::pipeline {
namespace fs = std::filesystem;
using store::JobStatus;

namespace {

constexpr int kMoveAttempts = 5;

bool is_not_found(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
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
  const bool changed = size != expected.size || platform::unix_ns(written) != expected.modified_ns ||
                       identity != expected.file_id;
  return IdentityCheck{changed, size};
}

// The first level of `folder` that does not exist, or none when it all does.
std::optional<fs::path> first_missing_level(const fs::path& folder) {
  std::optional<fs::path> missing;
  for (fs::path level = folder; !level.empty(); level = level.parent_path()) {
    std::error_code ec;
    if (fs::symlink_status(level, ec).type() != fs::file_type::not_found) break;
    missing = level;
    if (level == level.parent_path()) break;
  }
  return missing;
}

// Why the step failed, naming what was asked of it: a new name in the same
// folder is a rename, one in another folder a move.
std::string step_failed_text(bool moving, std::string_view why) {
  if (moving) return fmt::format("Move failed: {}", why);
  return fmt::format("Rename failed: {}", why);
}

// Makes `folder` when it is missing. A folder the file is `filing` into
// (another than its own) must be the user's: one that another account owns
// or can write in refuses the step, and the file stays where it is.
Result<void> create_folder(const fs::path& folder, bool filing) {
  // With the disk unplugged or the share unmounted, the levels would be made
  // on the system disk, hidden under (or beside) the disk once it returns.
  if (const auto missing = first_missing_level(folder);
      missing && platform::is_where_a_drive_belongs(*missing, platform::read_mount_tables()))
    return AppError::invalid(fmt::format(
        "Could not create {}: the disk or share it belongs on is not mounted", path_text_lossy(folder)));
  const auto could_not = [&](const AppError& error) {
    return AppError::invalid(
        fmt::format("Could not create {}: {}", path_text_lossy(folder), error.message()));
  };
  if (!filing) {
    if (auto made = platform::create_folders_within(folder); !made) return could_not(made.error());
    return {};
  }
  auto made = platform::make_trusted_folder(folder);
  if (!made) return could_not(made.error());
  if (*made) return AppError::invalid(step_failed_text(true, platform::folder_doubt_text(**made)));
  return {};
}

// Whether `folder` is another than the one `source` is in.
bool files_elsewhere(const fs::path& source, const fs::path& folder) {
  return !names_same_file(source.parent_path(), folder);
}

// A kept copy of the source with the same bytes in folder/Originals.
std::optional<fs::path> kept_copy(const fs::path& source, const fs::path& folder, uint64_t size) {
  std::error_code ec;
  fs::directory_iterator it(folder / "Originals", ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    if (names_same_file(entry, source)) continue;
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

// Converts `source` into `folder` as `stem` and keeps the original beside it
// or in "Originals", every file recorded in the job's conversion rows.
convert::ConversionResult convert_after_rename(store::Store& store, int64_t job_id, const fs::path& source,
                                               const ConvertSource& kind, convert::ConvertFormat format,
                                               const fs::path& folder, std::string_view stem,
                                               bool keep_beside) {
  const convert::ConvertStep step = [&](convert::OutputSet& set) {
    return convert::convert_file(source, kind.kind, kind.format, format, set);
  };
  return convert::run_conversion(store, job_id, source, step, folder, stem, keep_beside);
}

// The error a failed conversion is reported as when its files stay recorded.
AppError remaining_files_error(convert::ConvertError failure) {
  switch (failure.kind) {
    case convert::ConvertError::Kind::App:
      if (failure.app) return std::move(*failure.app);
      break;
    case convert::ConvertError::Kind::Message:
      return AppError::invalid(std::move(failure.message));
    case convert::ConvertError::Kind::NoFreeName:
      break;
  }
  return AppError::invalid("No free filename was available.");
}

}  // namespace

std::optional<AppError> drive_away(store::Store& store, int64_t job_id, const fs::path& path) {
  auto job = store::load_job(store, job_id);
  const std::optional<std::string> recorded = job ? job->file_id : std::nullopt;
  if (!platform::is_on_missing_drive(path, platform::read_mount_tables(), recorded)) return std::nullopt;
  return AppError::io("The drive the file is on is not there now; it waits until the drive is back.")
      .with_cause(AppError::Cause::DriveAway);
}

bool names_same_file(const fs::path& a, const fs::path& b) {
  if (a.native() == b.native()) return true;
  const auto ia = platform::file_identity(a);
  if (!ia) return false;
  const auto ib = platform::file_identity(b);
  return ib && *ia == *ib;
}

std::string file_extension_text(const fs::path& path) {
  const std::string name = path_text_lossy(path.filename());
  if (name == "..") return {};
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool is_second_copy_of(const fs::path& source, const fs::path& target) {
  if (names_same_file(target, source)) return false;
  auto same = platform::files_have_same_content(source, target);
  return same.ok() && *same;
}

std::string duplicate_reason(const fs::path& existing) {
  return fmt::format(
      "Same content as {}, which is already there: this is a second copy, so it was left unchanged.",
      quoted_value(path_text_lossy(existing.filename())));
}

std::string second_copy_note(const fs::path& existing) {
  return fmt::format("Same content as {}, which is already there: approving leaves this copy unchanged.",
                     quoted_value(path_text_lossy(existing.filename())));
}

std::string with_second_copy_note(const fs::path& existing, std::string_view rest) {
  const std::string note = second_copy_note(existing);
  return rest.empty() ? note : fmt::format("{} {}", note, rest);
}

Result<RenameOutcome> rename_to_target(store::Store& store, int64_t job_id, const fs::path& source,
                                       const fs::path& folder, std::string_view stem,
                                       std::string_view extension, const ExpectedIdentity& expected) {
  TRY_ASSIGN(const IdentityCheck check, check_identity(source, expected));
  if (check.changed) return RenameOutcome::changed();

  const fs::path target = folder / naming::join_file_name(stem, extension);
  if (is_second_copy_of(source, target)) return RenameOutcome::duplicate(target);
  TRY(create_folder(folder, files_elsewhere(source, folder)));
  const bool moving = files_elsewhere(source, folder);

  // Once an intent is recorded, every way out without a move takes it back,
  // so the job is never taken for one whose file is already at its target.
  bool intent = false;
  const auto unmoved = [&](RenameOutcome outcome) -> Result<RenameOutcome> {
    if (intent) TRY(store::clear_job_target_path(store, job_id));
    return outcome;
  };
  for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
    const auto candidate = naming::find_free_name(
        folder, stem, extension, [&](const fs::path& name) { return names_same_file(name, source); });
    if (!candidate) return unmoved(RenameOutcome::no_free_name());
    if (names_same_file(*candidate, source)) return unmoved(RenameOutcome::already_named());

    TRY(store::set_job_renaming_to(
        store, job_id, source, *candidate,
        store::FileFacts{expected.file_id, static_cast<int64_t>(expected.size), expected.modified_ns}));
    intent = true;
    auto moved = platform::move_file(source, *candidate);
    if (!moved.ok()) {
      if (platform::is_already_exists(moved.error())) continue;  // another program took the name
      TRY(unmoved(RenameOutcome::changed()));
      return AppError::invalid(step_failed_text(moving, moved.error().display()));
    }
    using Moved = platform::MoveOutcome::Kind;
    if (moved->kind == Moved::GivenBack) {
      // The file is back beside its source, under its own name or a free
      // one (a save took its name), perhaps as a copy: the job says where,
      // with the identity of the file there, so that a retry, an approval
      // and the connector find the document and not whatever has its old
      // name now.
      TRY(store::end_move_stayed_if(store, job_id, JobStatus::Renaming, moved->path));
      if (platform::is_changed_while_moved(*moved->why))
        return AppError::invalid(std::string(kChangedWhileMoved));
      return AppError::invalid(step_failed_text(moving, moved->why->display()));
    }
    // The move stands and only what a program wrote meanwhile is gone: the
    // job fails where the file now is, so that Activity, a retry and the
    // connector find it there.
    if (moved->kind == Moved::MovedWritesLost) {
      std::string reason = step_failed_text(moving, platform::writes_lost_text(*moved));
      TRY(store::mark_job_failed_at(store, job_id, moved->path, reason));
      return RenameOutcome::failed(moved->path, std::move(reason));
    }
    // Status, path and the identity of the file now there in one statement:
    // a move across file systems makes a new file, and the engine would take
    // the renamed file for a new one. When this write fails, the job stays
    // "renaming" with its target, the state the start-up recovery finishes;
    // the caller must leave it so (rename_left_in_progress).
    // A second version a program wrote as the file moved, kept beside it:
    // the job says where, or nothing would.
    std::optional<std::string> kept;
    if (moved->kind == Moved::MovedWritesKept) kept = platform::writes_kept_text(*moved);
    TRY(store::mark_job_renamed(store, job_id, moved->path, kept));
    // For the undo to say what becomes of it. Without the note (the store
    // failing now) the rename still stands and the job says where it is.
    if (kept) (void)store::note_job_second_version(store, job_id, moved->kept);
    return RenameOutcome{RenameOutcome::Kind::Renamed, moved->path, kept.value_or("")};
  }
  return unmoved(RenameOutcome::no_free_name());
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
  TRY(create_folder(folder, files_elsewhere(source, folder)));
  TRY(store::set_job_converting(store, job_id, convert::format_id(format)));

  convert::ConversionResult converted =
      convert_after_rename(store, job_id, source, *kind, format, folder, stem, keep_beside);
  if (const auto* done = std::get_if<convert::ConvertedFiles>(&converted)) {
    if (done->outputs.empty()) throw Panic("a conversion placed no output");
    // The conversion's rows stay even when this update fails: with them the
    // start-up recovery finishes the job, and undo finds the files.
    TRY(store::mark_job_renamed(store, job_id, done->outputs.front(), done->note));
    return RenameOutcome{RenameOutcome::Kind::Renamed, done->outputs.front(), done->note.value_or("")};
  }
  convert::ConvertError& failure = std::get<convert::ConvertError>(converted);
  if (failure.files_remain) {
    // Outputs placed (or an original set aside) that could not be taken back
    // are known only through the job's rows. Clearing them would leave files
    // that nothing can undo; the job stays in "renaming" with its conversion,
    // the state the start-up recovery finishes.
    return remaining_files_error(std::move(failure));
  }
  TRY(store::clear_job_conversion(store, job_id));
  TRY(store::set_job_status(store, job_id, JobStatus::Processing, std::nullopt));
  switch (failure.kind) {
    case convert::ConvertError::Kind::Message:
      return RenameOutcome::not_converted(std::move(failure.message));
    case convert::ConvertError::Kind::NoFreeName:
      return RenameOutcome::no_free_name();
    case convert::ConvertError::Kind::App:
      break;
  }
  if (failure.app) return std::move(*failure.app);
  throw Panic("a conversion failed without saying why");
}

bool rename_left_in_progress(store::Store& store, int64_t job_id) {
  auto job = store::load_job(store, job_id);
  if (!job.ok()) return job.error().kind() != AppError::Kind::NotFound;
  return job->status == store::JobStatus::Renaming && (job->convert_format || job->target_path);
}

}  // namespace tarnel::pipeline
