// A conversion the user asks for on the page: one file to one of its
// formats, or several images into one PDF. Everything that cannot or should
// not be converted is refused before anything is written; the conversion is
// recorded as a job of its own ("processing" → "renaming" → "renamed" with
// the reason "Converted."), and a failed conversion deletes that job again,
// unless files it placed are still recorded under it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "convert/formats.h"
#include "convert/placing.h"
#include "convert/source_kind.h"
#include "store/store.h"

namespace tarnel::convert {

// The answer to the page.
struct ConvertOutcome {
  std::optional<int64_t> job_id;
  std::vector<std::string> outputs;         // file names of the produced files, in placing order
  std::optional<std::string> original;      // full path of the first original now, as text
  std::optional<std::string> needs_folder;  // always none: this program never asks for a folder
  // What the result must say besides: why an original that was to go into
  // "Originals" stayed where it was (the folder another user's, say), the
  // sentence the job's reason keeps after "Converted."; none when each went
  // where the setting puts it.
  std::optional<std::string> note;
  bool operator==(const ConvertOutcome&) const = default;
};

// {"jobId", "outputs", "original", "needsFolder", "note"} in that order.
nlohmann::ordered_json convert_outcome_json(const ConvertOutcome& outcome);

// Converts `paths` (one file, or several images into one PDF) to `target`.
// The first path is the lead file: its kind, folder and name decide the
// request. Refusals are AppError::Invalid with the user's sentence; store
// errors pass through. Runs on the caller's thread, which may block; each
// store call takes the lock for itself only.
Result<ConvertOutcome> convert_on_request(store::Store& store, std::span<const std::filesystem::path> paths,
                                          ConvertFormat target);

// The user's sentence for a failed conversion: a message as Invalid, no free
// name as "No free filename was available.", a store error as it is.
AppError convert_error_to_app(const ConvertError& error);

// The last component of each path, as text, in order.
std::vector<std::string> output_file_names(std::span<const std::filesystem::path> paths);

}  // namespace tarnel::convert
