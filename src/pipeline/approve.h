// Approving suggestions from the review queue: one item (with the suggested
// name, the user's own name, or without the planned conversion), every item
// above a confidence, and one item whose sender is trusted from then on. The
// page's commands and the assistant connector all come through here; each
// approval claims its job first, so two actors never apply one twice.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "pipeline/job_claim.h"
#include "store/store.h"

namespace tarnel::pipeline {

// Renames (and moves, and converts) the file of a job in review as proposed,
// or with `name` (a bare file name; an extension typed at its end is
// allowed, the extension of the file it will be or, where the approval
// converts the file, the file's own, which gives way to the new one). The job ends "renamed", "skipped" for a
// second copy of a filed document, or back in review with its previous reason after any other failure;
// "failed" where its file now is when the file moved while what a program wrote to it meanwhile could be kept
// nowhere. Every failure is AppError, the refusals Invalid with the sentence for the user. A write the
// database refused for now (its disk full, a lock held too long) while the file was as it was is such a
// refusal too, saying so and that the file stays in review, with the store error's cause. The answer is what
// the job must tell besides the approval (a conversion's original that stayed where it was), which the job's
// reason keeps after "Approved.".
Result<JobNotice> approve_review_item(store::Store& store, int64_t id, const std::optional<std::string>& name,
                                      bool keep_format);

// What approving many at once did: how many were approved, how many not,
// and why not: each distinct refusal with the number of approvals it
// stopped, the most frequent first (ties in the order met), at most
// kApproveAllReasons of them.
struct ApproveAllOutcome {
  int64_t approved = 0;
  int64_t failed = 0;
  std::vector<std::pair<std::string, int64_t>> reasons;
  bool operator==(const ApproveAllOutcome&) const = default;
};
inline constexpr size_t kApproveAllReasons = 3;

// Approves every job in review whose confidence reaches `min_confidence`,
// newest first, except those of `keep_waiting` (the page's cards whose name
// the user edited: their suggestion is no longer what the user wants).
// Only reading the queue can fail.
Result<ApproveAllOutcome> approve_all(store::Store& store, double min_confidence,
                                      std::span<const int64_t> keep_waiting = {});

// Approves the job and adds its vendor and document type to the trusted
// senders (unless they already match one), then notes it in the reason,
// with the approval's notice after it. A trust that could not be saved
// after the approval was done is answered as an Invalid error that says the
// file was approved, with the refusal's cause; the job keeps its approval.
Result<void> approve_and_trust(store::Store& store, int64_t id, const std::optional<std::string>& name);

// Rejects a suggestion: the job goes from review to rejected, the file stays
// as it is. Invalid "This item is no longer waiting for review." when another
// actor took the job first.
Result<void> reject_review_item(store::Store& store, int64_t id);

// Puts a job back into review with `previous_reason` and gives Invalid
// `message`, or the store's error when that update fails.
AppError return_job_to_review(store::Store& store, int64_t id,
                              const std::optional<std::string>& previous_reason, std::string message);

}  // namespace tarnel::pipeline
