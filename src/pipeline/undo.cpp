// Undo of renames and conversions. Everything that could refuse is checked
// before the first file moves, and no move ever replaces a file: a place that
// is taken becomes a refusal naming the file in the way.
#include "pipeline/undo.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <system_error>
#include <vector>

#include "common/quoted.h"
#include "common/utf8.h"
#include "pipeline/job_claim.h"
#include "pipeline/rename_step.h"
#include "platform/file_identity.h"
#include "platform/file_write.h"
#include "platform/folder_trust.h"
#include "platform/fsops.h"
#include "platform/trash.h"
#include "store/conversion_files.h"
#include "store/jobs.h"
#include "store/moves.h"

namespace tarnel::pipeline {
namespace fs = std::filesystem;
using store::ConversionFile;
using store::ConversionRole;
using store::Job;
using store::JobStatus;

namespace {

constexpr std::string_view kNotRenamed = "Only renamed files can be undone.";
constexpr std::string_view kRenamedFileChanged =
    "The file was moved, deleted, or replaced since it was renamed, so the rename cannot be undone.";
constexpr std::string_view kOriginalChanged =
    "The original was moved or deleted since it was converted, so the conversion cannot be undone.";

std::string already_exists_text(std::string_view name) {
  return fmt::format("A file named {} already exists, so undoing would overwrite it.", quoted_value(name));
}

bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

// Whether something holds the name, a link included: a dangling link is no
// free place, and a move onto it would fail after other files had moved.
bool name_taken(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

// Whether the file at `path` can be read and, when an identity was recorded,
// still has it.
bool is_recorded_file(const fs::path& path, const std::optional<std::string>& recorded) {
  if (!metadata_readable(path)) return false;
  if (!recorded) return true;
  const auto now = platform::file_identity(path);
  return now && *now == *recorded;
}

// An original that the conversion moved away from its home. Paths are
// compared exactly: two spellings that differ in letter case are two files.
bool to_restore(const ConversionFile& row) {
  return row.role == ConversionRole::Original && row.home && row.path != *row.home;
}

// Why a file is not given back to `folder`: another account could change
// what it holds (or made it where the user's used to be), and would then move
// the document aside and put another at its name. None when it can be
// trusted, or when it cannot be looked at: the move then says what is wrong.
std::optional<std::string> put_back_refused(const fs::path& folder) {
  auto doubted = platform::doubt_about_place(folder);
  if (!doubted || !*doubted) return std::nullopt;
  return fmt::format("Undo failed: {}", platform::folder_doubt_text(**doubted));
}

std::string name_of(const fs::path& path) {
  return path_text_lossy(path.filename());
}

// Why the undo stopped before its first move when the database refused to
// record it: said by its cause when that passes, as the claim's refusal is.
std::string undo_failed_text(const AppError& error) {
  if (const auto text = unwritten_text(error, ClaimedAction::Undo)) return std::string(*text);
  return fmt::format("Undo failed: {}", error.display());
}

// Records the undo's next move with its job, so that the start-up recovery
// finds it should the run end during the move (store/moves.h).
Result<void> record_undo_move(store::Store& store, const Job& job, const fs::path& from, const fs::path& to,
                              std::optional<int64_t> row) {
  return store::record_move(store, job.id, store::MovePurpose::Undo, from, to, row,
                            platform::read_file_facts(from));
}

// Why a move that gave the file back did not happen, for the user.
std::string given_back_text(const platform::MoveOutcome& moved) {
  if (platform::is_changed_while_moved(*moved.why)) return std::string(kChangedWhileMoved);
  return fmt::format("Undo failed: {}", moved.why->display());
}

// A conversion's file is at `path` now, as the file there is: its row says
// so, with that file's identity (a move across file systems, or a copy given
// back, makes a new file).
Result<void> record_conversion_file_at(store::Store& store, const ConversionFile& row, const fs::path& path) {
  TRY(store::set_conversion_file_path(store, row.id, path));
  if (const auto now = platform::file_identity(path); now != row.file_id)
    TRY(store::set_conversion_file_id(store, row.id, now));
  return {};
}

// The second version the rename kept beside the file, as its details note
// it (store::note_job_second_version); none when they note none.
std::optional<fs::path> second_version_of(const Job& job) {
  if (!job.details || !job.details->is_object()) return std::nullopt;
  const auto found = job.details->find("secondVersion");
  if (found == job.details->end() || !found->is_string()) return std::nullopt;
  return fs::path(found->get<std::string>());
}

Result<JobNotice> undo_rename(store::Store& store, const Job& job) {
  const fs::path current(job.current_path);
  if (!is_recorded_file(current, job.file_id))
    return return_job_to_renamed(store, job, false, std::string(kRenamedFileChanged));
  const fs::path original(job.original_path);
  if (auto refused = put_back_refused(original.parent_path()))
    return return_job_to_renamed(store, job, false, std::move(*refused));
  if (auto recorded = record_undo_move(store, job, current, original, std::nullopt); !recorded)
    return return_job_to_renamed(store, job, false, undo_failed_text(recorded.error()));
  auto moved = platform::move_file(current, original);
  if (!moved.ok()) {
    if (platform::is_already_exists(moved.error()))
      return return_job_to_renamed(store, job, false, already_exists_text(job.original_name));
    return return_job_to_renamed(store, job, false, fmt::format("Undo failed: {}", moved.error().display()));
  }
  using Moved = platform::MoveOutcome::Kind;
  // Still where it was renamed to, perhaps under a numbered name or as a
  // copy with what a program wrote: the job is renamed there, with the
  // identity of that file, so that undo can be asked for again.
  if (moved->kind == Moved::GivenBack)
    return return_job_to_renamed(store, job, false, given_back_text(*moved), moved->path);
  // The file is back home and only what a program wrote meanwhile is gone:
  // the job says it is undone there, and why the undo still failed.
  if (moved->kind == Moved::MovedWritesLost) {
    std::string reason = fmt::format("Undo failed: {}", platform::writes_lost_text(*moved));
    TRY(store::mark_job_undone(store, job.id, moved->path, reason));
    return AppError::invalid(std::move(reason));
  }
  // A second version a program wrote as the file went back, kept beside it:
  // the undo says where.
  std::vector<std::string> told;
  if (moved->kind == Moved::MovedWritesKept) told.push_back(platform::writes_kept_text(*moved));
  // The version a program wrote as the rename moved the file is no part of
  // the rename: it stays, and the undo says where.
  if (const auto second = second_version_of(job); second && name_taken(*second))
    told.push_back(fmt::format("{}, the version a program wrote as the file was moved, stays in {}.",
                               quoted_value(name_of(*second)),
                               quoted_value(path_text_lossy(second->parent_path()))));
  JobNotice notice;
  if (!told.empty()) notice = fmt::format("{}", fmt::join(told, " "));
  // Status, path and identity in one statement: a move back across file
  // systems makes a new file, and until its identity is recorded the engine
  // would take it for a new document and rename it again.
  if (auto marked = store::mark_job_undone(store, job.id, moved->path, with_notice(kRenameUndone, notice));
      !marked)
    return unrecorded_refusal(marked.error(), ClaimedAction::Undo);
  return notice;
}

// Removes an "Originals" folder that holds nothing but ".DS_Store" files.
void tidy_originals_folder(const fs::path& folder) {
  if (folder.filename() != "Originals") return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  size_t entries = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().filename() != ".DS_Store") return;
    ++entries;
  }
  if (entries > 0) fs::remove(folder / ".DS_Store", ec);
  fs::remove(folder, ec);
}

Result<JobNotice> undo_conversion(store::Store& store, const Job& job) {
  TRY_ASSIGN(const std::vector<ConversionFile> rows, store::list_conversion_files(store, job.id));

  for (const ConversionFile& row : rows) {
    if (!to_restore(row)) continue;
    if (!is_recorded_file(row.path, row.file_id))
      return return_job_to_renamed(store, job, true, std::string(kOriginalChanged));
    const fs::path home(*row.home);
    if (name_taken(home)) return return_job_to_renamed(store, job, true, already_exists_text(name_of(home)));
    // Every way home is asked before the first file moves.
    if (auto refused = put_back_refused(home.parent_path()))
      return return_job_to_renamed(store, job, true, std::move(*refused));
  }

  std::vector<fs::path> kept_in;
  // What a program wrote to an original as it went home and that could be
  // kept nowhere: the undo still ends, and says so.
  std::optional<std::string> lost;
  // Second versions a program wrote to an original as it went home, kept
  // beside it: the undo says where each is.
  std::vector<std::string> kept;
  for (const ConversionFile& row : rows) {
    if (!to_restore(row)) continue;
    const fs::path home(*row.home);
    // Asked again as the missing levels are made: another account may have
    // made one meanwhile. A failure to make one shows in the move.
    if (auto made = platform::make_trusted_folder(home.parent_path()); made && *made)
      return return_job_to_renamed(store, job, true,
                                   fmt::format("Undo failed: {}", platform::folder_doubt_text(**made)));
    if (auto recorded = record_undo_move(store, job, row.path, home, row.id); !recorded)
      return return_job_to_renamed(store, job, true, undo_failed_text(recorded.error()));
    auto moved = platform::move_file(row.path, home);
    if (!moved.ok()) {
      if (platform::is_already_exists(moved.error()))
        return return_job_to_renamed(store, job, true, already_exists_text(name_of(home)));
      return return_job_to_renamed(store, job, true, fmt::format("Undo failed: {}", moved.error().display()));
    }
    TRY(record_conversion_file_at(store, row, moved->path));
    TRY(store::end_move(store, job.id));
    if (moved->kind == platform::MoveOutcome::Kind::GivenBack)
      return return_job_to_renamed(store, job, true, given_back_text(*moved));
    if (moved->kind == platform::MoveOutcome::Kind::MovedWritesLost && !lost)
      lost = fmt::format("Undo failed: {}", platform::writes_lost_text(*moved));
    if (moved->kind == platform::MoveOutcome::Kind::MovedWritesKept)
      kept.push_back(platform::writes_kept_text(*moved));
    kept_in.push_back(fs::path(row.path).parent_path());
  }
  for (const fs::path& folder : kept_in) tidy_originals_folder(folder);

  std::vector<std::string> stayed;
  for (const ConversionFile& row : rows) {
    if (row.role != ConversionRole::Output) continue;
    const fs::path output(row.path);
    // Gone already, or replaced by a file the conversion did not make: the
    // row goes, and someone else's file is left alone.
    if (!is_recorded_file(output, row.file_id)) {
      TRY(store::delete_conversion_file(store, row.id));
      continue;
    }
    if (platform::move_to_recycle_bin(output).ok()) {
      TRY(store::delete_conversion_file(store, row.id));
    } else {
      stayed.push_back(quoted_value(name_of(output)));
    }
  }

  fs::path restored(job.original_path);
  for (const ConversionFile& row : rows) {
    if (row.role != ConversionRole::Original) continue;
    if (row.home) restored = fs::path(*row.home);
    break;
  }
  // Outputs the Trash refused are what the job must tell, in the undo's own
  // sentence, whatever note comes before it; then where second versions are.
  std::vector<std::string> told = std::move(kept);
  if (!stayed.empty())
    told.insert(told.begin(),
                fmt::format("Conversion undone. {} couldn't be moved to the Trash and is still there.",
                            fmt::join(stayed, ", ")));
  JobNotice notice;
  if (!told.empty()) notice = fmt::format("{}", fmt::join(told, " "));
  if (lost) {
    const std::string reason = with_notice(*lost, notice);
    TRY(store::mark_job_undone(store, job.id, restored, reason));
    return AppError::invalid(reason);
  }
  if (auto marked = store::mark_job_undone(
          store, job.id, restored, stayed.empty() ? with_notice("Conversion undone.", notice) : *notice);
      !marked)
    return unrecorded_refusal(marked.error(), ClaimedAction::Undo);
  return notice;
}

}  // namespace

AppError return_job_to_renamed(store::Store& store, const Job& job, bool keep_reason, std::string text,
                               const std::optional<fs::path>& now_at) {
  const std::optional<std::string> reason = keep_reason ? job.reason : std::optional<std::string>();
  auto reset = now_at ? store::mark_job_renamed(store, job.id, *now_at, reason)
                      : store::set_job_status(store, job.id, JobStatus::Renamed, reason);
  if (!reset.ok()) return std::move(reset).error();
  return AppError::invalid(std::move(text));
}

// The undo of a job this actor holds in "renaming" for it.
Result<JobNotice> undo_claimed(store::Store& store, int64_t id) {
  auto loaded = load_job(store, id);
  if (!loaded.ok()) {
    // Nothing moved: the job is handed back as it was, not left claimed.
    (void)set_job_status_if(store, id, JobStatus::Renaming, JobStatus::Renamed);
    return std::move(loaded).error();
  }
  const Job& job = *loaded;
  if (!job.convert_format || job.convert_format->empty()) return undo_rename(store, job);
  return undo_conversion(store, job);
}

// Both let go of the job after the undo, however it ended: an undo whose
// record was refused after a file moved leaves the job "renaming" for the
// recovery, which takes it during this run. A claim that failed leaves
// alone whatever else holds the job.
Result<JobNotice> undo_job_change(store::Store& store, int64_t id) {
  // The claim records the undo with it: one cut off before its first move
  // is still known as an undo, never taken for a rename to process again.
  auto claim = store::claim_job_for_undo(store, id);
  if (!claim) return unwritten_refusal(std::move(claim).error(), ClaimedAction::Undo);
  if (!*claim) return AppError::invalid(std::string(kNotRenamed));
  auto undone = undo_claimed(store, id);
  store.release_job(id);
  return undone;
}

Result<void> resume_undo(store::Store& store, int64_t id) {
  // Taken over from the run that ended: from here on this actor holds it.
  TRY_ASSIGN(const bool held, set_job_status_if(store, id, JobStatus::Renaming, JobStatus::Renaming));
  if (!held) return AppError::invalid(std::string(kNotRenamed));
  auto undone = undo_claimed(store, id);
  store.release_job(id);
  TRY(std::move(undone));
  return {};
}

}  // namespace tarnel::pipeline
