// The job counters of the connector's summary, read with one query (and the
// store's read of one job, under the name the tools use).
#pragma once

#include <cstdint>

#include "common/result.h"
#include "store/job_queries.h"

namespace tarnel::mcp {

using store::load_job;

struct JobCounts {
  int64_t total = 0;    // neither processing nor renaming
  int64_t renamed = 0;  // renamed
  int64_t review = 0;   // review
  int64_t skipped = 0;  // skipped, rejected and undone
  int64_t failed = 0;   // failed
};

// The counters, read with one query.
Result<JobCounts> query_job_counts(store::Store& store);

}  // namespace tarnel::mcp
