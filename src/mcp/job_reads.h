// The job reads of the connector: the store's read of one job and its
// summary counters, under the names the tools use.
#pragma once

#include "store/job_queries.h"

namespace tarnel::mcp {

using store::JobCounts;
using store::load_job;
using store::query_job_counts;

}  // namespace tarnel::mcp
