// Claiming a job before acting on it. Approvals, rejections and undo start
// outside the engine, and the page and the assistant connector (another
// process on the same database) may act on one job at the same moment; the
// one conditional status change lets exactly one of them go on.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "store/job_queries.h"
#include "store/jobs.h"
#include "store/store.h"

namespace tarnel::pipeline {

using store::load_job;

// Sets the status to `to` only while the job still has the status `expected`;
// true when the row changed, false when there is no such job or it has
// another status. Only status and updated_at change. `to` must not be
// Processing (a claim never hands a job back to the worker).
Result<bool> set_job_status_if(store::Store& store, int64_t id, store::JobStatus expected,
                               store::JobStatus to);

// Replaces the reason only while the job still has `status`: a note written
// after an action then never overwrites what another actor did to the job in
// the meantime. True when the row changed; only reason and updated_at change.
Result<bool> set_job_reason_if(store::Store& store, int64_t id, store::JobStatus status,
                               const std::string& reason);

}  // namespace tarnel::pipeline
