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

// The action whose write the database refused before the file changed.
enum class ClaimedAction { Approve, Reject, Undo };

// What the user is told when the database refused such a write for now (its
// disk full, a lock held too long), by the error's kind and cause, since
// SQLite's words ("disk I/O error") do not say it: the file stays as it was,
// to be acted on again. A write whose outcome is not known (its sync failed
// and could not be made sure of) is said to be so. Any other failure keeps
// its own text: none then.
std::optional<std::string_view> unwritten_text(const AppError& error, ClaimedAction action);

// The answer when the file changed as the action asked but the database
// could not record it: the job stays "renaming" with its move, which the
// recovery completes. Invalid, with the error's cause.
AppError unrecorded_refusal(const AppError& error, ClaimedAction action);

// `error` as that refusal: Invalid with the sentence and the error's cause,
// or `error` itself when it is no such write.
AppError unwritten_refusal(AppError error, ClaimedAction action);

}  // namespace tarnel::pipeline
