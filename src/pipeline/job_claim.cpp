// The notice a job keeps under the word of the action that settled it.
#include "pipeline/job_claim.h"

#include <fmt/format.h>

namespace tarnel::pipeline {

namespace {

// The two sentences for one action when its write was refused for now. The views point at string
// literals, so they stay valid however long a caller keeps them.
struct UnwrittenTexts {
  std::string_view full;
  std::string_view busy;
};

constexpr UnwrittenTexts kApprove{
    "The database could not be written because the disk of the data folder is full. The file stays in "
    "review as it was; approve it again when there is space.",
    "The database could not be written because another program kept it locked. The file stays in review "
    "as it was; approve it again in a moment."};
constexpr UnwrittenTexts kReject{
    "The database could not be written because the disk of the data folder is full. The file stays in "
    "review as it was; reject it again when there is space.",
    "The database could not be written because another program kept it locked. The file stays in review "
    "as it was; reject it again in a moment."};
// Undo starts from a renamed file, so these sentences say "stays renamed" where the other two
// pairs say "stays in review".
constexpr UnwrittenTexts kUndo{
    "The database could not be written because the disk of the data folder is full. The file stays "
    "renamed as it was; undo it again when there is space.",
    "The database could not be written because another program kept it locked. The file stays renamed "
    "as it was; undo it again in a moment."};
// Shared by all three actions. It names no job status, because whether the new status was saved is
// exactly what is not known.
constexpr std::string_view kOutcomeUnknown =
    "The database could not confirm whether it saved this step. The file has not been changed; the next "
    "start settles it.";

}  // namespace

AppError unrecorded_refusal(const AppError& error, ClaimedAction action) {
  std::string text = action == ClaimedAction::Undo
                         ? fmt::format(
                               "The rename was undone, but the database could not record it yet ({}); tarnel "
                               "completes the record when it next recovers interrupted work.",
                               error.display())
                         : fmt::format(
                               "The file was renamed, but the database could not record it yet ({}); tarnel "
                               "completes the record when it next recovers interrupted work.",
                               error.display());
  // The result is no longer of kind Db, so passing it on to unwritten_refusal returns it unchanged
  // instead of replacing this sentence.
  return AppError::invalid(std::move(text)).with_cause(error.cause());
}

std::optional<std::string_view> unwritten_text(const AppError& error, ClaimedAction action) {
  if (error.kind() != AppError::Kind::Db) return std::nullopt;
  // Said first: the disk may well be full, but what the user must know is
  // that the step may still count.
  if (error.outcome_unknown()) return kOutcomeUnknown;
  // Undo is the fallback of this choice, so a new ClaimedAction value would get the undo sentences
  // unless it is added here.
  const UnwrittenTexts& texts =
      action == ClaimedAction::Approve ? kApprove : (action == ClaimedAction::Reject ? kReject : kUndo);
  switch (error.cause()) {
    case AppError::Cause::DiskFull:
      return texts.full;
    case AppError::Cause::DatabaseBusy:
      return texts.busy;
    // No sentence fits another cause; unwritten_refusal then hands back the original error with
    // its own text.
    default:
      return std::nullopt;
  }
}

AppError unwritten_refusal(AppError error, ClaimedAction action) {
  const auto text = unwritten_text(error, action);
  if (!text) return error;
  AppError refusal = AppError::invalid(std::string(*text)).with_cause(error.cause());
  // The refusal is a new error built from text and cause alone, so the unknown-outcome mark has to
  // be put on it again.
  if (error.outcome_unknown()) return std::move(refusal).with_outcome_unknown();
  return refusal;
}

std::string with_notice(std::string_view word, const JobNotice& notice) {
  // An empty notice counts as none; formatting it would leave a space at the end of the word.
  if (!notice || notice->empty()) return std::string(word);
  return fmt::format("{} {}", word, *notice);
}

}  // namespace tarnel::pipeline
