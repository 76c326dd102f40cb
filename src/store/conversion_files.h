// The files a conversion of a job set aside (originals) or produced
// (outputs), recorded so that undo and the start-up recovery can follow them
// and put the originals back. The rows go with their job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "store/jobs.h"
#include "store/store.h"

namespace tarnel::store {

enum class ConversionRole { Original, Output };

// "original" or "output".
std::string_view conversion_role_text(ConversionRole role);
// Only the exact text "output" reads as Output; anything else is an Original,
// so a damaged row is never taken for a file the conversion may delete.
ConversionRole parse_conversion_role(std::string_view text);

struct ConversionFile {
  int64_t id = 0;
  ConversionRole role = ConversionRole::Original;
  std::string path;                    // where the file is now
  std::optional<std::string> file_id;  // its identity when recorded
  std::optional<std::string> home;     // an original's path when recorded; none for outputs
};

// Paths are stored as their UTF-8 text; one that is not valid UTF-8 is
// refused with an AppError::Db.
Result<int64_t> insert_conversion_file(Store& store, int64_t job_id, ConversionRole role,
                                       const std::filesystem::path& path,
                                       const std::optional<std::string>& file_id,
                                       const std::optional<std::filesystem::path>& home);
Result<void> set_conversion_file_path(Store& store, int64_t id, const std::filesystem::path& path);
// A new identity for the row's file: a move across file systems makes a new
// file, and undo recognises an original by what its row records.
Result<void> set_conversion_file_id(Store& store, int64_t id, const std::optional<std::string>& file_id);
Result<void> delete_conversion_file(Store& store, int64_t id);
// Conditional forms, for a walk that acts on what it read of the job a while
// ago (the start-up recovery): each is one statement that applies only while
// the row's job still has `job_status`, so what another actor did to the job
// meanwhile stays as it left it. True when a row was written.
Result<bool> insert_conversion_file_if(Store& store, int64_t job_id, JobStatus job_status,
                                       ConversionRole role, const std::filesystem::path& path,
                                       const std::optional<std::string>& file_id,
                                       const std::optional<std::filesystem::path>& home);
// The row at `path` with the identity of the file now there.
Result<bool> set_conversion_file_path_if(Store& store, int64_t id, JobStatus job_status,
                                         const std::filesystem::path& path);
Result<bool> delete_conversion_file_if(Store& store, int64_t id, JobStatus job_status);

// The job's rows, lowest id first.
Result<std::vector<ConversionFile>> list_conversion_files(Store& store, int64_t job_id);

// Whether the file at `path` is still the recorded file: false when its
// metadata can't be read, true when nothing was recorded, else true only
// when its identity now equals `recorded` byte for byte. Touches no store.
bool file_identity_matches(const std::filesystem::path& path, const std::optional<std::string>& recorded);

}  // namespace tarnel::store
