// Claiming a job before acting on it. Approvals, rejections and undo start
// outside the engine, and the page and the assistant connector (another
// process on the same database) may act on one job at the same moment; the
// store's conditional status change lets exactly one of them go on, and its
// conditional reason change writes a note only while the job keeps the
// status the action gave it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/job_queries.h"
#include "store/jobs.h"

namespace tarnel::pipeline {

using store::load_job;
using store::set_job_reason_if;
using store::set_job_status_if;

// What a job must tell besides the word of the action that settled it (an
// original that stayed where it was, an output the Trash refused), so that a
// note written after the action keeps it; none when the word says it all.
using JobNotice = std::optional<std::string>;

// "{word} {notice}", or `word` alone without a notice.
std::string with_notice(std::string_view word, const JobNotice& notice);

}  // namespace tarnel::pipeline
