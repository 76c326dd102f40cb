// Placing outputs and originals. The order of every step is what lets an
// interrupted run be finished or undone: a row is written (or pointed at the
// chosen destination) before its file moves, and moved back to the file's
// old place when the move does not happen.
#include "convert/placing.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "common/utf8.h"
#include "naming/free_name.h"
#include "platform/file_identity.h"
#include "platform/file_write.h"
#include "platform/folder_trust.h"
#include "platform/fsops.h"
#include "platform/os_error.h"
#include "platform/trash.h"
#include "store/conversion_files.h"
#include "store/jobs.h"
#include "store/moves.h"

namespace tarnel::convert {

namespace fs = std::filesystem;
using store::ConversionRole;

namespace {

constexpr int kMoveAttempts = 5;

// Makes the "Originals" folder when it is missing. Only a real folder at that
// name takes originals: a symbolic link would send them wherever it points,
// and a file or anything else cannot hold them, so either keeps them beside
// ("Not a directory"); nor does a folder another account owns or can write
// in, where that account could swap an original for another. The error says
// why, for the job's reason.
Result<void> originals_folder_ready(const fs::path& destination) {
  auto made = platform::make_trusted_folder(destination);
  if (made && *made) return AppError::invalid(platform::folder_doubt_text(**made));
  std::error_code looked;
  if (fs::symlink_status(destination, looked).type() == fs::file_type::directory) {
    if (made) return {};
    return made.error();
  }
  // Something else holds the name (a link, a file), or the folder could not
  // be made at all (a full disk, a used quota, no rights).
  if (!made && made.error().os_code() != ENOTDIR) return made.error();
  return platform::os_error(ENOTDIR);
}

// Why an original that was to go into "Originals" stayed where it was.
std::string stayed_note(std::string_view why) {
  return fmt::format("The original stayed where it was: it couldn't be moved to “{}” ({}).", ORIGINALS_FOLDER,
                     why);
}

struct Placed {
  int64_t row;
  fs::path path;
};

// Sends the placed outputs to the Trash, dropping the row of each one that
// went. True when every one went.
bool roll_back(store::Store& store, const std::vector<Placed>& placed) {
  bool all_gone = true;
  for (const Placed& output : placed) {
    if (platform::move_to_recycle_bin(output.path).ok()) {
      (void)store::delete_conversion_file(store, output.row);
    } else {
      all_gone = false;  // it stays in place, with the row that lets undo find it
    }
  }
  return all_gone;
}

}  // namespace

std::pair<std::string, std::string> split_file_name(const fs::path& path) {
  const std::string name = path_text_lossy(path.filename());
  const size_t dot = name.rfind('.');
  // A trailing dot stays in the stem: "a." has no extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::variant<std::vector<fs::path>, ConvertError> place_outputs(store::Store& store, int64_t job_id,
                                                                std::span<const TempOutput> outputs,
                                                                const fs::path& target_folder,
                                                                std::string_view base_name) {
  std::vector<Placed> placed;
  // A store failure ends the run where it stands: what is placed keeps its
  // row, and the job keeps both.
  auto store_failure = [&](AppError error) {
    return ConvertError::from_app(std::move(error), !placed.empty());
  };
  auto failed = [&](std::optional<int64_t> row, ConvertError error) {
    if (row) (void)store::delete_conversion_file(store, *row);
    if (!roll_back(store, placed)) error.files_remain = true;
    return error;
  };

  for (const TempOutput& output : outputs) {
    const auto identity = platform::file_identity(output.path);
    const std::string name = fmt::format("{}{}", base_name, output.suffix);
    const std::string_view extension = format_id(output.format);
    std::optional<int64_t> row;
    bool done = false;
    for (int attempt = 0; attempt < kMoveAttempts && !done; ++attempt) {
      const auto candidate = naming::find_free_name(target_folder, name, extension);
      if (!candidate) break;
      if (!row) {
        auto inserted = store::insert_conversion_file(store, job_id, ConversionRole::Output, *candidate,
                                                      identity, std::nullopt);
        if (!inserted) return store_failure(std::move(inserted.error()));
        row = *inserted;
      } else if (auto updated = store::set_conversion_file_path(store, *row, *candidate); !updated) {
        return store_failure(std::move(updated.error()));
      }
      if (placed.empty()) {
        if (auto target = store::set_job_target_path(store, job_id, *candidate); !target)
          return store_failure(std::move(target.error()));
      }
      auto moved = platform::move_file(output.path, *candidate);
      if (moved.ok() && moved->moved()) {
        placed.push_back({*row, moved->path});
        done = true;
      } else if (moved.ok()) {
        // Our own temporary, given back where it was: the set removes it.
        return failed(row, ConvertError::from_message(
                               fmt::format("Couldn't save the new file: {}", moved->why->display())));
      } else if (!platform::is_already_exists(moved.error())) {
        return failed(row, ConvertError::from_message(
                               fmt::format("Couldn't save the new file: {}", moved.error().display())));
      }
      // A file of that name appeared after the check: the next attempt looks again.
    }
    if (!done) return failed(row, ConvertError::no_free_name());
  }
  std::vector<fs::path> paths;
  paths.reserve(placed.size());
  for (Placed& output : placed) paths.push_back(std::move(output.path));
  return paths;
}

std::variant<KeptOriginals, ConvertError> keep_originals(store::Store& store, int64_t job_id,
                                                         std::span<const fs::path> originals,
                                                         const fs::path& target_folder, bool keep_beside) {
  // A target folder that is itself "Originals" gets no nested one.
  const bool beside = keep_beside || target_folder.filename().native() == ORIGINALS_FOLDER;
  const fs::path destination = target_folder / ORIGINALS_FOLDER;
  // The outputs are placed by now: whatever fails here, they stay recorded.
  auto store_failure = [](AppError error) { return ConvertError::from_app(std::move(error), true); };

  std::vector<fs::path> now;
  std::optional<std::string> note;
  for (const fs::path& original : originals) {
    const auto identity = platform::file_identity(original);
    auto inserted =
        store::insert_conversion_file(store, job_id, ConversionRole::Original, original, identity, original);
    if (!inserted) return store_failure(std::move(inserted.error()));
    const int64_t row = *inserted;
    if (beside) {
      now.push_back(original);
      continue;
    }

    // Where the original is once this is over, and why it is not where the
    // setting puts it, when it is not.
    std::optional<platform::MoveOutcome> moved;
    bool row_moved = false;
    std::optional<std::string> why;
    if (auto ready = originals_folder_ready(destination); !ready) {
      why = stayed_note(ready.error().display());
    } else {
      const auto [stem, extension] = split_file_name(original);
      const platform::FileFacts source = platform::read_file_facts(original);
      for (int attempt = 0; attempt < kMoveAttempts && !moved && !why; ++attempt) {
        const auto candidate = naming::find_free_name(destination, stem, extension);
        if (!candidate) break;
        // The move is recorded before the row points at its destination and
        // before the file moves: a run cut off anywhere from here is settled
        // by the start-up recovery from this record.
        if (auto recorded = store::record_move(store, job_id, store::MovePurpose::Original, original,
                                               *candidate, row, source);
            !recorded)
          return store_failure(std::move(recorded.error()));
        if (auto updated = store::set_conversion_file_path(store, row, *candidate); !updated)
          return store_failure(std::move(updated.error()));
        row_moved = true;
        auto attempt_moved = platform::move_file(original, *candidate);
        if (attempt_moved.ok()) {
          moved = std::move(*attempt_moved);
        } else if (!platform::is_already_exists(attempt_moved.error())) {
          why = stayed_note(attempt_moved.error().display());
        }
      }
      if (!moved && !why) why = stayed_note("no free filename was available");
    }
    // Given back beside its home (it changed as it moved), perhaps under a
    // numbered name or as a copy: it stayed, at the path the move names.
    if (moved && !moved->moved()) {
      why = stayed_note(moved->why->display());
    } else if (moved && moved->kind == platform::MoveOutcome::Kind::MovedWritesLost && !note) {
      note = fmt::format(
          "The original was moved to “{}”, but what a program wrote to it meanwhile could not be kept ({}).",
          ORIGINALS_FOLDER, moved->why->display());
    } else if (moved && moved->kind == platform::MoveOutcome::Kind::MovedWritesKept && !note) {
      note = platform::writes_kept_text(*moved);
    }
    const fs::path at = moved ? moved->path : original;
    if (row_moved || at != original) {
      // The row says where the original is now, with the identity of the
      // file there (a move across file systems, or a copy given back, makes
      // a new file).
      if (auto updated = store::set_conversion_file_path(store, row, at); !updated)
        return store_failure(std::move(updated.error()));
      const auto now_identity = platform::file_identity(at);
      if (now_identity != identity) {
        if (auto updated = store::set_conversion_file_id(store, row, now_identity); !updated)
          return store_failure(std::move(updated.error()));
      }
      if (auto ended = store::end_move(store, job_id); !ended) return store_failure(std::move(ended.error()));
    }
    // A failure the user can act on (a full disk, a folder without rights)
    // is said in the job: the original is not where the setting puts it.
    if (why && !note) note = std::move(why);
    now.push_back(at);
  }
  return KeptOriginals{std::move(now), std::move(note)};
}

ConversionResult run_conversion(store::Store& store, int64_t job_id, const fs::path& original,
                                const ConvertStep& step, const fs::path& target_folder,
                                std::string_view base_name, bool keep_beside) {
  std::vector<fs::path> outputs;
  bool cut = false;
  {
    // The set lives until every output is placed; leaving this block removes
    // whatever temporary file is left, on every way out.
    OutputSet set = new_output_set(store, target_folder, job_id);
    auto converted = step(set);
    if (!converted) {
      const AppError& error = converted.error();
      // The database refused the record of the temporaries: nothing was
      // converted, and its error (a full disk to wait out) is the caller's.
      if (error.kind() == AppError::Kind::Db) return ConvertError::from_app(error, false);
      return ConvertError::from_message(error.kind() == AppError::Kind::Invalid ? error.message()
                                                                                : error.display());
    }
    if (converted->empty()) return ConvertError::from_message("Nothing was converted.");
    cut = std::any_of(converted->begin(), converted->end(), [](const TempOutput& o) { return o.cut; });
    auto placed = place_outputs(store, job_id, *converted, target_folder, base_name);
    if (auto* error = std::get_if<ConvertError>(&placed)) return std::move(*error);
    outputs = std::move(std::get<std::vector<fs::path>>(placed));
  }
  // A result made of only the start of the original does not stand in for
  // it: the original stays where it is, whatever the setting, until the
  // user decides to keep the result instead.
  auto kept = keep_originals(store, job_id, std::span(&original, 1), target_folder, keep_beside || cut);
  if (auto* error = std::get_if<ConvertError>(&kept)) return std::move(*error);
  KeptOriginals& originals = std::get<KeptOriginals>(kept);
  if (cut)
    originals.note =
        "Only the start of the document was converted, as its text is too long; the original stayed where it "
        "was.";
  return ConvertedFiles{std::move(outputs), std::move(originals.paths), std::move(originals.note)};
}

}  // namespace tarnel::convert
