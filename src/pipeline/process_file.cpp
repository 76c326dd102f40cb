// Processing of one file: the stages in order, each refusal written to the
// job as its outcome. The automatic road writes the analysis with status
// "processing" before the file is touched, so a crash during the move leaves
// a job the start-up recovery can finish.
#include "pipeline/process_file.h"

#include <fmt/format.h>

#include "common/quoted.h"
#include "common/utf8.h"
#include "extract/photo_metadata.h"
#include "naming/template.h"
#include "pipeline/job_claim.h"
#include "pipeline/job_details.h"
#include "pipeline/proposal.h"
#include "pipeline/screening.h"
#include "platform/os_error.h"
#include "store/job_reads.h"
#include "store/jobs.h"

namespace tarnel::pipeline {
namespace fs = std::filesystem;
using rules::DocAnalysis;
using store::JobOutcome;
using store::JobStatus;

namespace {

constexpr float kPhotoOcrPenalty = 0.05f;

JobOutcome labelled(std::string reason, std::optional<std::string> label) {
  JobOutcome o;
  o.reason = std::move(reason);
  o.file_kind = std::move(label);
  return o;
}

// The photo road: a document photographed with camera data is read as a
// document when its text says so clearly enough, else named as a photo.
FileAnalysis analyze_image(const store::Settings& settings, const fs::path& path, uint64_t size) {
  const auto metadata = extract::read_photo_metadata(path);
  if (!metadata) return analyze_file(path, extract::FileKind::Image, size, settings.naming.custom_types);
  if (settings.read_photo_documents) {
    const FileAnalysis read =
        analyze_file(path, extract::FileKind::Image, size, settings.naming.custom_types);
    if (auto kept = keep_photo_ocr(read, settings.review_threshold)) {
      kept->reasons.insert(kept->reasons.begin(), std::string(kPhotoDocumentNote));
      kept->confidence = std::max(0.0f, kept->confidence - kPhotoOcrPenalty);
      return *kept;
    }
  }
  return photo_analysis(*metadata);
}

// Records what the rename step did on the automatic road.
// `source` is where the file was when the step began.
Result<void> record_rename(store::Store& store, int64_t job_id, const fs::path& source,
                           const RenameOutcome& outcome) {
  using Kind = RenameOutcome::Kind;
  const auto skip = [&](std::string reason) {
    return store::set_job_status(store, job_id, JobStatus::Skipped, std::move(reason));
  };
  switch (outcome.kind) {
    case Kind::Renamed:
    case Kind::Failed:  // the step has failed the job where its file is
      return {};
    case Kind::Changed:
      // A file gone with its drive is away, not changed: its job waits.
      if (auto away = drive_away(store, job_id, source)) return std::move(*away);
      return skip("The file changed while it was being analyzed; left unchanged.");
    case Kind::AlreadyNamed:
      return skip("Already has the suggested name.");
    case Kind::Duplicate:
      return skip(duplicate_reason(outcome.path));
    case Kind::NoFreeName:
      return skip("No free filename was available.");
    case Kind::NotConverted:
      break;
  }
  throw Panic("a conversion refusal reached the plain rename record");
}

}  // namespace

Result<void> process_file(store::Store& store, const store::Settings& settings, int64_t job_id,
                          const fs::path& path, const ExpectedIdentity& expected, bool from_scan) {
  auto screened = screen_file(path, expected.size);
  // Waiting would not change it, and "Permission denied" alone would not
  // say which file or what to do: the job says it in a sentence of its own.
  if (!screened.ok() && platform::is_permission_denied(screened.error()))
    return store::save_job_analysis(store, job_id, JobStatus::Failed,
                                    labelled(std::string(kNoPermissionToRead), std::nullopt));
  TRY_ASSIGN(const Screening screening, std::move(screened));
  if (!screening.kind)
    return store::save_job_analysis(store, job_id, JobStatus::Skipped,
                                    labelled(screening.reason, screening.label));
  const extract::FileKind kind = *screening.kind;
  const std::string label(extract::label(kind));

  // Marked while its readers have it: a reading that ends the program is
  // counted by the recovery at the next start, and a file that did so twice
  // is not read again by itself. The mark is a safeguard only: a store that
  // refuses it for now does not keep the file from being read.
  (void)store::begin_job_read(store, job_id);
  FileAnalysis analyzed =
      kind == extract::FileKind::Image
          ? analyze_image(settings, path, expected.size)
          : analyze_file(path, kind, expected.size, settings.naming.custom_types, settings.language);
  (void)store::end_job_read(store, job_id);
  if (const auto* failure = std::get_if<AnalysisFailure>(&analyzed)) {
    // No verdict on the file: the job stays in progress and is read again.
    if (failure->passes)
      return AppError::invalid(failure->message).with_cause(AppError::Cause::ResourcesShort);
    if (failure->internal)
      return store::save_job_analysis(store, job_id, JobStatus::Failed,
                                      labelled(std::string(kInternalAnalysisError), label));
    return store::save_job_analysis(store, job_id, JobStatus::Skipped,
                                    labelled(upper_first(failure->message), label));
  }
  DocAnalysis analysis = std::get<DocAnalysis>(std::move(analyzed));

  apply_company_names(settings.company_names, analysis.fields, analysis.reasons);
  apply_trusted_senders(settings.trusted_senders, analysis);

  const fs::path base = path.parent_path();
  if (base.empty() || path.filename().empty()) return AppError::invalid("file has no parent folder");
  const Proposal proposal = propose(settings, kind, path, base, analysis);
  const bool moves = proposal.destination.kind == naming::Destination::Kind::Move;

  JobOutcome outcome;
  outcome.file_kind = label;
  outcome.doc_type = analysis.fields.document_type;
  outcome.confidence = static_cast<double>(analysis.confidence);
  if (moves) outcome.proposed_dir = path_text_lossy(proposal.destination.folder);
  outcome.details = rules_job_details(analysis.fields, analysis.reasons, analysis.concerns,
                                      proposal.template_text, proposal.folder_rule, proposal.conversion);

  const auto rendered = naming::render_name_template(proposal.template_text, analysis.fields);
  if (!rendered) {
    outcome.reason = reason_with_concerns("Not enough information found to build a name.", analysis.concerns);
    return store::save_job_analysis(store, job_id, JobStatus::Skipped, outcome);
  }
  if (rendered->filled < 2) {
    outcome.reason =
        reason_with_concerns(fmt::format("Only one detail found ({}); not enough for a reliable name.",
                                         quoted_value(rendered->stem)),
                             analysis.concerns);
    return store::save_job_analysis(store, job_id, JobStatus::Skipped, outcome);
  }
  outcome.proposed_name = naming::join_file_name(rendered->stem, proposal.extension);
  if (!moves && has_file_name(path, *outcome.proposed_name)) {
    outcome.reason = "Already has the suggested name.";
    return store::save_job_analysis(store, job_id, JobStatus::Skipped, outcome);
  }

  const Decision decision =
      decide(settings, analysis.confidence, from_scan,
             proposal.destination.kind == naming::Destination::Kind::Refused, analysis.concerns);
  if (decision.kind != Decision::Kind::Automatic) {
    outcome.reason = decision.reason;
    // A second copy of a file already at the suggested name: its card says
    // so first, before an approval would find it out. A conversion's target
    // is a new file, never a copy of the source.
    const fs::path target = (moves ? proposal.destination.folder : base) / *outcome.proposed_name;
    if (decision.kind == Decision::Kind::Review && !proposal.conversion && is_second_copy_of(path, target)) {
      outcome.reason = with_second_copy_note(target, decision.reason);
      // Which file the note speaks of, so that a new proposal can say it
      // again of its own target, or no longer.
      if (outcome.details) (*outcome.details)[kSecondCopyKey] = path_text_lossy(target.filename());
    }
    return store::save_job_analysis(
        store, job_id, decision.kind == Decision::Kind::Review ? JobStatus::Review : JobStatus::Skipped,
        outcome);
  }

  outcome.reason.reset();
  TRY(store::save_job_analysis(store, job_id, JobStatus::Processing, outcome));
  const fs::path folder = moves ? proposal.destination.folder : base;
  if (!proposal.conversion) {
    TRY_ASSIGN(const RenameOutcome renamed,
               rename_to_target(store, job_id, path, folder, rendered->stem, proposal.extension, expected));
    return record_rename(store, job_id, path, renamed);
  }
  TRY_ASSIGN(const RenameOutcome converted,
             rename_and_convert(store, job_id, path, folder, rendered->stem, *proposal.conversion, expected,
                                settings.convert_originals == store::ConvertOriginals::Beside));
  if (converted.kind != RenameOutcome::Kind::NotConverted)
    return record_rename(store, job_id, path, converted);

  // The conversion was refused: the file is renamed as it is, and the reason
  // says which format was not written and why.
  TRY_ASSIGN(const RenameOutcome renamed, rename_to_target(store, job_id, path, folder, rendered->stem,
                                                           file_extension_text(path), expected));
  if (renamed.kind != RenameOutcome::Kind::Renamed) return record_rename(store, job_id, path, renamed);
  // Only while still "renamed": an undo may have finished the job meanwhile.
  const std::string refused = fmt::format("Couldn't save it as {}: {} Renamed it as it is.",
                                          convert::format_label(*proposal.conversion), converted.text);
  TRY(store::set_job_reason_if(store, job_id, JobStatus::Renamed, with_notice(refused, renamed.text)));
  return {};
}

}  // namespace tarnel::pipeline
