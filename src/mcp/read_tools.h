// The four read tools that are always offered: search the processed files,
// show one in full, list the review queue, and summarise the activity. Each
// returns the JSON value of a successful tool result, or an AppError whose
// display text the assistant receives; only the store can make them fail.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "mcp/json_text.h"

namespace tarnel::store {
class Store;
}

namespace tarnel::mcp {

// Newest first among the 5000 newest jobs, by words, document type, status
// and document date: {"count", "files": short records, "searchedJobs": how
// many of the newest jobs were looked at, "olderJobsNotSearched": whether
// older ones were left out, and then a "note" that says so}.
Result<Json> search_files(store::Store& store, const Json& args);

// The full record of job `id`.
Result<Json> get_file(store::Store& store, int64_t id);

// The jobs waiting for review, newest first: {"count", "files": full records}.
Result<Json> list_review_queue(store::Store& store, const Json& args);

// The job counters, watched folders, monitoring switch and naming profile.
Result<Json> get_summary(store::Store& store);

}  // namespace tarnel::mcp
