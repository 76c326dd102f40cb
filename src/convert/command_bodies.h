// The work behind the page's two conversion commands, convert_files and
// convert_job: reading the format id and the job, then the request itself,
// on the caller's thread, which may block. The command layer runs them on
// its pool and sends the event and the answer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "convert/requests.h"
#include "convert/source_kind.h"
#include "store/store.h"

namespace tarnel::convert {

// convert_files: the paths (one file, or several images for one PDF) to the
// format id `format_text` ("jpeg" and "tif" read as jpg and tiff). An
// unknown id: "This file can't be converted to that format.", before any
// file is looked at.
Result<ConvertOutcome> run_convert_files(store::Store& store, std::span<const std::string> path_texts,
                                         std::string_view format_text);

// convert_job: the job's current file, recorded as a new job (the looked-up
// one is not changed). The format is read first; then NotFound "job {id}",
// or "The file is no longer at its last known location.".
Result<ConvertOutcome> run_convert_job(store::Store& store, int64_t job_id, std::string_view format_text);

}  // namespace tarnel::convert
