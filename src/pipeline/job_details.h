// The analysis step of the pipeline and the notes added to an analysis before
// a name is proposed: text read with OCR, a photo of a document, the user's
// company names and trusted senders. Also the details record kept with each
// job (its "rules" form), from which approvals and the re-proposal read the
// document's fields, template and folder rule again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "convert/formats.h"
#include "extract/file_kind.h"
#include "extract/photo_metadata.h"
#include "rules/analysis.h"
#include "rules/analyze.h"
#include "store/naming_rules.h"

namespace tarnel::pipeline {

inline constexpr std::string_view kOcrNote = "Text read with OCR, which can misread characters";
inline constexpr std::string_view kPhotoDocumentNote = "Photo of a document: its text was read";

// Why a file's text could not be analysed: the extraction's sentence for the
// user, or an unexpected failure inside the analysis (`internal`).
struct AnalysisFailure {
  std::string message;
  bool internal = false;
  bool passes = false;  // the system was short of memory: read again later
};

using FileAnalysis = std::variant<rules::DocAnalysis, AnalysisFailure>;

// Where the text of a file of `kind` came from, as the analysis is told.
rules::TextOrigin text_origin(extract::FileKind kind, bool used_ocr);

// Extracts the text of the file and analyses it with the user's types. Only
// the analysis call is guarded: an exception escaping it becomes the
// internal failure; anything thrown by the extraction goes to the caller.
// `language` is the user's language code (the `language` setting), empty
// when it is the system's.
FileAnalysis analyze_file(const std::filesystem::path& path, extract::FileKind kind, uint64_t size,
                          std::span<const store::CustomType> custom_types, std::string_view language = {});

// A photo described from its camera data: type Photo, confidence 0.8.
rules::DocAnalysis photo_analysis(const extract::PhotoMetadata& metadata);

// The text analysis of a photo, kept only when it found a document type
// other than Photo with a confidence at or above the review threshold.
std::optional<rules::DocAnalysis> keep_photo_ocr(const FileAnalysis& analysis, float review_threshold);

// Gives the vendor the user's name for it (the first entry for the same
// organisation) and notes it in `reasons`; true when the vendor changed.
bool apply_company_names(std::span<const store::CompanyName> names, store::DocFields& fields,
                         std::vector<std::string>& reasons);

// The trusted-sender test: the same organisation after normalising, and the
// same document type ignoring ASCII case.
bool trusted_sender_matches(const store::TrustedSender& entry, std::string_view vendor,
                            std::string_view type);

// Raises the confidence by 0.2 (at most 1) for the first trusted sender of
// the document's vendor and type key, with its reason.
void apply_trusted_senders(std::span<const store::TrustedSender> senders, rules::DocAnalysis& analysis);

// The first character in upper case (full mapping), the rest unchanged.
std::string upper_first(std::string_view text);

// The "rules" details object; its keys come out in ascending byte order.
nlohmann::json rules_job_details(const store::DocFields& fields, const std::vector<std::string>& reasons,
                                 const std::vector<std::string>& concerns, std::string_view template_text,
                                 std::string_view folder_rule, std::optional<convert::ConvertFormat> convert);

// The document fields of stored details ("fields"), none when missing or
// unreadable.
std::optional<store::DocFields> details_fields(const std::optional<nlohmann::json>& details);
// The planned conversion of stored details ("convert"), none when missing,
// not a text or an unknown id.
std::optional<convert::ConvertFormat> details_convert(const std::optional<nlohmann::json>& details);

}  // namespace tarnel::pipeline
