// Undo of a job: a rename or move goes back to the original path; a
// conversion brings back the originals it set aside and sends the files it
// produced to the Trash. Undo refuses whenever going back could destroy or
// mix up a file that changed in the meantime, and records the outcome in the
// job row for the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "pipeline/job_claim.h"
#include "store/job_queries.h"
#include "store/store.h"

namespace tarnel::pipeline {

// Undoes the rename or the conversion of a job that is "renamed"; the job
// ends "undone". Refusals are AppError::Invalid with the sentence for the
// user, and leave the job "renamed", at the path its file has then (a move
// back that gave the file back under a numbered name or as a copy says where
// it is); but a file that is back home while what a program wrote to it
// meanwhile could be kept nowhere leaves the job "undone" there, with that
// error as its reason. The answer is what the job must tell besides the
// undo's word: the undo's sentence naming outputs the Trash refused. Takes the store lock per step, never
// across file work, so it may run on any thread that can block.
Result<JobNotice> undo_job_change(store::Store& store, int64_t id);

// The job's reason once a rename is undone.
inline constexpr std::string_view kRenameUndone = "Rename undone.";

// Finishes an undo that a run which ended had begun: the job is still
// "renaming" with its undo record (store/moves.h), and the move that was in
// flight has been settled. What the undo had done stays done and the rest
// is done now; a refusal takes it back to "renamed" as undo_job_change's
// refusals do.
Result<void> resume_undo(store::Store& store, int64_t id);

// The common refusal: the job goes back to "renamed" (with its previous
// reason when `keep_reason`, else none), at `now_at` with the identity of the
// file there when its file is somewhere else now, and the result is Invalid
// `text`, or the store's error when that update fails.
AppError return_job_to_renamed(store::Store& store, const store::Job& job, bool keep_reason, std::string text,
                               const std::optional<std::filesystem::path>& now_at = {});

}  // namespace tarnel::pipeline
