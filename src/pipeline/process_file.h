// The pipeline for one file of one job: screening, text extraction and
// analysis, the notes on the analysis, the name and folder proposal, the
// decision, and on the automatic road the rename (and move, and conversion).
// Everything learnt is written to the job row; the result says only whether
// processing finished.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "pipeline/rename_step.h"
#include "store/settings.h"
#include "store/store.h"

namespace tarnel::pipeline {

inline constexpr std::string_view kInternalAnalysisError =
    "This file couldn't be analyzed (internal error); it was left unchanged.";

// The reason of a job whose file this user may not read.
inline constexpr std::string_view kNoPermissionToRead =
    "This file can't be read because you don't have permission to open it; it was left unchanged.";

// Processes the file at `path` for the job `job_id` (in "processing", with
// `expected` recorded). Success: the job now says skipped, failed, review or
// renamed; "failed" with kNoPermissionToRead for a file this user may not
// read. An error (other I/O of screening, no parent folder, the store, the
// rename step) leaves the job as it was at that moment, for the worker to
// mark failed. Runs on the worker thread; holds no lock of its own.
Result<void> process_file(store::Store& store, const store::Settings& settings, int64_t job_id,
                          const std::filesystem::path& path, const ExpectedIdentity& expected,
                          bool from_scan);

}  // namespace tarnel::pipeline
