// The two reads of jobs the connector needs beyond the store's list: one job
// by id, and the job counters of the summary.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "store/job_queries.h"

namespace tarnel::mcp {

// The job with `id`, or AppError::NotFound "job {id}".
Result<store::Job> load_job(store::Store& store, int64_t id);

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
