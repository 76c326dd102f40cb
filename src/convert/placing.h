// Placing a conversion's outputs and keeping its originals, for one job:
// every output gets a free final name in the target folder (never replacing
// a file), the original stays beside it or goes into the "Originals"
// sub-folder, and every file set aside or produced becomes a conversion_files
// row of the job before it moves, so that undo and the start-up recovery can
// follow it; an original's move is recorded with the job too (store/moves.h). The pipeline's
// rename-then-convert and the conversion requests both call run_conversion; combining images into one PDF
// reuses the two halves (place_outputs, keep_originals).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"
#include "convert/output_set.h"
#include "store/store.h"

namespace tarnel::convert {

// What a conversion placed: the outputs' final paths in the converter's order
// (the first is the job's new current file), and where each original is now.
struct ConvertedFiles {
  std::vector<std::filesystem::path> outputs;
  std::vector<std::filesystem::path> originals;
  // Why an original that was to go into "Originals" stayed where it was (a
  // full disk, say), for the job's reason; none when each went where the
  // setting puts it.
  std::optional<std::string> note;
};

// What keep_originals did: where each original is now, and the note of
// ConvertedFiles.
struct KeptOriginals {
  std::vector<std::filesystem::path> paths;
  std::optional<std::string> note;
};

// Why a conversion failed.
struct ConvertError {
  enum class Kind {
    App,         // a store operation failed: `app`
    Message,     // the user's sentence: `message`
    NoFreeName,  // no free final name for an output
  };
  Kind kind = Kind::Message;
  std::optional<AppError> app;
  std::string message;
  // Files this run placed or set aside are still where it put them and
  // still have their rows: the job must stay, or nothing could undo them.
  // Set for a store failure after the first move, and when an output placed
  // before a later failure could not be sent to the Trash.
  bool files_remain = false;

  static ConvertError from_app(AppError error, bool files_remain) {
    return {Kind::App, std::move(error), {}, files_remain};
  }
  static ConvertError from_message(std::string text) {
    return {Kind::Message, std::nullopt, std::move(text), false};
  }
  static ConvertError no_free_name() { return {Kind::NoFreeName, std::nullopt, {}, false}; }
};

using ConversionResult = std::variant<ConvertedFiles, ConvertError>;

// The conversion itself, writing into the run's output set; for one file,
// a call of convert_file with the source's kind, format and the target.
using ConvertStep = std::function<Result<std::vector<TempOutput>>(OutputSet&)>;

// Converts `original` for job `job_id` with `step`, places the outputs as
// `base_name` + suffix + "." + format id in `target_folder`, then keeps the
// original beside (`keep_beside`, or when the target folder is itself named
// "Originals") or moves it to `target_folder`/Originals under a free name.
// The job's target path is set to the first output's final path just before
// it moves. When an output cannot be placed the outputs already placed go to
// the Trash with their rows (NoFreeName, or "Couldn't save the new file:
// {}"). An original that cannot be set aside stays where it is; that is no
// error, but the reason it could not move is the result's note. No temporary file of the run remains on any
// way out. Each store call takes the lock for itself only; none is held across a file operation.
ConversionResult run_conversion(store::Store& store, int64_t job_id, const std::filesystem::path& original,
                                const ConvertStep& step, const std::filesystem::path& target_folder,
                                std::string_view base_name, bool keep_beside);

// The stem and extension of the path's file name (as text, invalid bytes
// replaced): the extension follows the last "." unless that dot starts the
// name; "scan.final.jpg" → ("scan.final", "jpg"), ".profile" → (".profile",
// ""), "README" → ("README", ""), "a." → ("a.", "").
std::pair<std::string, std::string> split_file_name(const std::filesystem::path& path);

// The two halves of run_conversion, for conversions that make their
// outputs themselves. place_outputs gives every output its final name
// (rolling back on failure) and returns the final paths; keep_originals sets
// each original aside in order and returns where each one is now; a store
// failure there ends it with App and files_remain set.
std::variant<std::vector<std::filesystem::path>, ConvertError> place_outputs(
    store::Store& store, int64_t job_id, std::span<const TempOutput> outputs,
    const std::filesystem::path& target_folder, std::string_view base_name);
std::variant<KeptOriginals, ConvertError> keep_originals(store::Store& store, int64_t job_id,
                                                         std::span<const std::filesystem::path> originals,
                                                         const std::filesystem::path& target_folder,
                                                         bool keep_beside);

// The folder where originals are set aside: `target_folder`/Originals.
inline constexpr std::string_view ORIGINALS_FOLDER = "Originals";

}  // namespace tarnel::convert
