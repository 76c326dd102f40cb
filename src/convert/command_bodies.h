// The work behind the page's two conversion commands, convert_files and
// convert_job: reading their arguments, the request itself on a thread that
// may block, and the ending every asynchronous body shares (the
// "activity-changed" event after a completed run, the answer as JSON). The
// command layer owns the dispatch by name and the delivery of the answer.
#pragma once

#include <cstdint>
#include <functional>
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

// Runs `work` on a thread of its own and waits for it. When it completes,
// successful or not, the page and tray are told that jobs changed; the
// answer is the outcome as JSON or the work's error. Work that ends in an
// exception (a Panic) is answered as Invalid with that failure's text, and
// no event is sent.
Result<nlohmann::ordered_json> finish_convert_command(store::Store& store,
                                                      const std::function<Result<ConvertOutcome>()>& work);

}  // namespace tarnel::convert
