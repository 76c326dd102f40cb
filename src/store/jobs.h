// The job rows: inserted when the engine or a conversion on request takes a
// file, then moved along by the pipeline, the conversion, the job actions and
// the start-up recovery. Each operation is one statement under the store lock;
// a change on an id without a row succeeds and changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/file_identity.h"
#include "store/store.h"

namespace tarnel::store {

enum class JobStatus { Processing, Renaming, Renamed, Review, Skipped, Failed, Rejected, Undone };

// The stored text, lower case: "processing", "renaming", ...
std::string_view job_status_text(JobStatus status);
// Exact comparison; any other text, the same word in other letter case
// included, reads as Failed.
JobStatus parse_job_status(std::string_view text);

// What the pipeline writes to a job after analysis; an absent member is
// written as NULL.
struct JobOutcome {
  std::optional<std::string> reason;
  std::optional<std::string> file_kind;
  std::optional<std::string> doc_type;
  std::optional<double> confidence;
  std::optional<nlohmann::json> details;  // written as compact JSON text
  std::optional<std::string> proposed_name;
  std::optional<std::string> proposed_dir;
};

// What the worker knows of a file when it creates its job: the platform's
// one description of a file, which a move's record keeps too.
using FileFacts = platform::FileFacts;

// Paths below are stored as their UTF-8 text; a path that is not valid UTF-8
// is refused with an AppError::Db before anything is written.

// A new job in "processing" with original and current path = `path`; returns
// its row id.
Result<int64_t> insert_job(Store& store, std::optional<int64_t> folder_id, const std::filesystem::path& path,
                           const FileFacts& facts);
Result<void> save_job_analysis(Store& store, int64_t id, JobStatus status, const JobOutcome& outcome);
Result<void> set_job_status(Store& store, int64_t id, JobStatus status,
                            const std::optional<std::string>& reason);
// Also clears target_path; callers pass Renamed or Undone.
Result<void> set_job_status_and_path(Store& store, int64_t id, JobStatus status,
                                     const std::filesystem::path& path,
                                     const std::optional<std::string>& reason);
Result<void> set_job_file_id(Store& store, int64_t id, const std::optional<std::string>& file_id);
// "renaming" with the conversion's target format id; clears target_path.
Result<void> set_job_converting(Store& store, int64_t id, std::string_view format);
Result<void> set_job_target_path(Store& store, int64_t id, const std::filesystem::path& path);
// "renamed" at `new_path`, with the identity of the file now there (NULL
// when it can't be read), read while the lock is held.
Result<void> mark_job_renamed(Store& store, int64_t id, const std::filesystem::path& new_path,
                              const std::optional<std::string>& reason);
// "undone" back at `path`, with the identity of the file now there, in the
// same way: in one statement, so path and identity never disagree for
// another store user (a move across file systems makes a new file).
Result<void> mark_job_undone(Store& store, int64_t id, const std::filesystem::path& path,
                             const std::optional<std::string>& reason);
// Notes in the job's details (key "secondVersion") where a second version of
// its file is, what a program wrote to it as it was moved, kept beside it;
// an undo says what becomes of it. Details that are not valid JSON are left
// as they are.
Result<void> note_job_second_version(Store& store, int64_t id, const std::filesystem::path& path);
// "failed" with `reason` at `path`, with the identity of the file now there,
// read in the same way: for a move that stands though the job failed.
Result<void> mark_job_failed_at(Store& store, int64_t id, const std::filesystem::path& path,
                                const std::string& reason);
// Conditional changes. Each is one statement that applies only while the job
// still has one of the statuses it expects, so an actor that acted on a job
// meanwhile (another thread, the other process on the same file) keeps what
// it wrote; true when the row changed, false when the job has another status
// or does not exist.

// Sets the status to `to` while it is `expected`; only status and updated_at
// change. `to` must not be Processing (a claim never hands a job back to the
// worker).
Result<bool> set_job_status_if(Store& store, int64_t id, JobStatus expected, JobStatus to);
// Replaces the reason while the job has `status`; only reason and updated_at
// change.
Result<bool> set_job_reason_if(Store& store, int64_t id, JobStatus status, const std::string& reason);
// "failed" with `reason`, while the job is in one of `from`.
Result<bool> fail_job_if(Store& store, int64_t id, std::span<const JobStatus> from,
                         const std::string& reason);
// Back to "processing" with the file as it is now (identity, size, time), its
// reason, proposal, target and conversion forgotten, its conversion_files
// rows deleted: one transaction, while the job is in one of `from`.
Result<bool> reset_job_if(Store& store, int64_t id, std::span<const JobStatus> from, const FileFacts& facts);
// mark_job_renamed while the job is `expected`.
Result<bool> mark_job_renamed_if(Store& store, int64_t id, JobStatus expected,
                                 const std::filesystem::path& new_path,
                                 const std::optional<std::string>& reason);
// mark_job_undone while the job is `expected`.
Result<bool> mark_job_undone_if(Store& store, int64_t id, JobStatus expected,
                                const std::filesystem::path& path, const std::optional<std::string>& reason);
// clear_job_conversion while the job is `expected`, in one transaction; a
// job that has another status keeps its conversion_files rows too.
Result<bool> clear_job_conversion_if(Store& store, int64_t id, JobStatus expected);
// delete_job while the job is `expected`.
Result<bool> delete_job_if(Store& store, int64_t id, JobStatus expected);
// A new proposal (details as compact JSON, name, folder, and the reason the
// card shows) while the job waits for review.
Result<bool> set_job_proposal_if_review(Store& store, int64_t id, const nlohmann::json& details,
                                        const std::filesystem::path& name,
                                        const std::optional<std::filesystem::path>& folder,
                                        const std::optional<std::string>& reason);

// Whether the store that last set the job's status still runs (this one
// included): its job in "processing" or "renaming" is its own live work,
// never an interruption. False for a job without a row.
Result<bool> job_held_by_live_actor(Store& store, int64_t id);

// Forgets the job's conversion: its conversion_files rows, convert_format and
// target_path, in one transaction.
Result<void> clear_job_conversion(Store& store, int64_t id);
// Removes the job; its conversion_files rows go with it.
Result<void> delete_job(Store& store, int64_t id);

// Tells the page and the tray that jobs changed, through the listener the
// desktop shell registered on the store; nothing happens without one.
void emit_activity_changed(Store& store);

}  // namespace tarnel::store
