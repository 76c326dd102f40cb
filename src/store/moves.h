// The record of a move of a user's file that a job is about to make, kept
// with the job before the file moves (a rename, a conversion's original set
// aside, an undo of either), so that the start-up recovery settles every
// move cut off the same way and knows who asked for it. A job has at most
// one such record; it goes when the job leaves "renaming".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "store/jobs.h"
#include "store/store.h"

namespace tarnel::store {

// Who asked for the move, which tells the recovery what to write once it
// knows where the document is.
enum class MovePurpose { Rename, Original, Undo };

struct MoveRecord {
  MovePurpose purpose = MovePurpose::Rename;
  // The move in flight: none before an undo's first move and between two.
  std::optional<std::string> from;
  std::optional<std::string> to;
  // The conversion_files row whose file moves (a conversion's original, or
  // one that an undo brings home).
  std::optional<int64_t> conversion_file;
  // The source as it was when the move was recorded.
  FileFacts source;
};

// The intent of a rename, written before the file moves: "renaming" with the
// path the file is about to take, and the record of the move from `source`
// (as `facts` describe it) there, in one transaction, so an interrupted move
// can be finished.
Result<void> set_job_renaming_to(Store& store, int64_t id, const std::filesystem::path& source,
                                 const std::filesystem::path& target, const FileFacts& facts);

// Forgets a rename's intent whose move did not happen, its move record too.
Result<void> clear_job_target_path(Store& store, int64_t id);

// Records the move of `from` to `to` for the job, replacing any earlier
// record of it (an undo keeps its purpose: Undo). Paths that are not valid
// UTF-8 are refused with an AppError::Db.
Result<void> record_move(Store& store, int64_t job_id, MovePurpose purpose, const std::filesystem::path& from,
                         const std::filesystem::path& to, std::optional<int64_t> conversion_file,
                         const FileFacts& source);

// The move is over and its outcome written: no move is in flight any more.
// An undo's record stays, without paths, until the undo ends.
Result<void> end_move(Store& store, int64_t job_id);

// Like end_move, while the job still has `job_status` (the recovery's form).
Result<bool> end_move_if(Store& store, int64_t job_id, JobStatus job_status);

// The move did not happen and the document is at `path`, its own name or
// the free one beside it that it was given back under: the job's current
// path and the identity of the file there say so, its target is forgotten,
// and no move is in flight any more, in one transaction, while the job still
// has `job_status`. The job keeps its status, and a later recovery finds the
// document at that path.
Result<bool> end_move_stayed_if(Store& store, int64_t job_id, JobStatus job_status,
                                const std::filesystem::path& path);

// The job's record; none when it has no move recorded.
Result<std::optional<MoveRecord>> find_move(Store& store, int64_t job_id);

// The claim of an undo: "renamed" becomes "renaming" and an Undo record with
// no move in flight is written, in one transaction, so that an undo cut off
// before its first move is still known as one. False when the job was not
// "renamed".
Result<bool> claim_job_for_undo(Store& store, int64_t job_id);

}  // namespace tarnel::store
