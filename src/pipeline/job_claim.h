// Claiming a job before acting on it. Approvals, rejections and undo start
// outside the engine, and the page and the assistant connector (another
// process on the same database) may act on one job at the same moment; the
// store's conditional status change lets exactly one of them go on, and its
// conditional reason change writes a note only while the job keeps the
// status the action gave it.
#pragma once

#include "store/job_queries.h"
#include "store/jobs.h"

namespace tarnel::pipeline {

using store::load_job;
using store::set_job_reason_if;
using store::set_job_status_if;

}  // namespace tarnel::pipeline
