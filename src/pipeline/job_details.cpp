// The analysis step and its notes, and the details record of a job.
#include "pipeline/job_details.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "common/ascii.h"
#include "common/quoted.h"
#include "common/unicode.h"
#include "extract/extract.h"
#include "naming/destinations.h"
#include "rules/analyze.h"
#include "store/doc_fields.h"

namespace tarnel::pipeline {
namespace fs = std::filesystem;
using rules::DocAnalysis;

namespace {

// Taken off once in analyze_file when the text came from OCR: 0.90 becomes 0.85.
constexpr float kOcrPenalty = 0.05f;
constexpr float kTrustBonus = 0.2f;
constexpr float kPhotoConfidence = 0.8f;

// Stops at zero, so 0.03 lowered by 0.05 gives 0 and not a negative confidence.
float lowered(float confidence, float by) {
  return std::max(0.0f, confidence - by);
}

nlohmann::json texts(const std::vector<std::string>& list) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& t : list) array.push_back(t);
  return array;
}

}  // namespace

// Only PDFs and images go to text recognition: a text, CSV, Office or sheet
// file without readable text is no scan. A workbook's text is its first
// sheet's, which extraction begins with the sheet's name.
rules::TextOrigin text_origin(extract::FileKind kind, bool used_ocr) {
  // Tested before the kind, so a PDF that was read with OCR counts as Ocr and not as MaybeScan.
  if (used_ocr) return rules::TextOrigin::Ocr;
  if (kind == extract::FileKind::Pdf || kind == extract::FileKind::Image) return rules::TextOrigin::MaybeScan;
  if (kind == extract::FileKind::Spreadsheet) return rules::TextOrigin::Sheet;
  return rules::TextOrigin::NotAScan;
}

FileAnalysis analyze_file(const fs::path& path, extract::FileKind kind, uint64_t size,
                          std::span<const store::CustomType> custom_types, std::string_view language) {
  auto extracted = extract::extract_text(path, kind, size, language);
  // `passes` must be carried over: process_file tests it first and leaves the job in progress,
  // where any other extraction failure settles the job as skipped with this message.
  if (auto* failure = std::get_if<extract::ExtractFailure>(&extracted))
    return AnalysisFailure{failure->message, false, failure->passes};
  const auto& text = std::get<extract::ExtractedText>(extracted);

  DocAnalysis analysis;
  try {
    analysis = rules::analyze_document(text.text, custom_types, text_origin(kind, text.used_ocr));
  } catch (...) {
    // The message stays empty because process_file sees `internal` and writes its own sentence for
    // it.
    return AnalysisFailure{{}, true};
  }
  if (text.used_ocr) {
    // Put in front, so the user reads how the text was obtained before what was found in it.
    analysis.reasons.insert(analysis.reasons.begin(), std::string(kOcrNote));
    analysis.confidence = lowered(analysis.confidence, kOcrPenalty);
  } else if (kind == extract::FileKind::Image) {
    // An image whose text did not come from OCR gets no confidence at all; with a review threshold
    // above zero, keep_photo_ocr then drops the analysis.
    analysis.confidence = 0.0f;
  }
  return analysis;
}

DocAnalysis photo_analysis(const extract::PhotoMetadata& metadata) {
  DocAnalysis analysis;
  const auto& d = metadata.date;
  std::string date = fmt::format("{:04}", d.year);
  // The day is looked at only inside the month, so the text grows from the left: "2024", "2024-03"
  // or "2024-03-07". A day without a month is left out.
  if (d.month) {
    date += fmt::format("-{:02}", *d.month);
    if (d.day) date += fmt::format("-{:02}", *d.day);
  }
  analysis.reasons.push_back(fmt::format("Date taken {} from the camera's photo data", date));
  if (metadata.camera) analysis.reasons.push_back(fmt::format("Camera: {}", *metadata.camera));
  analysis.language = "en";
  analysis.confidence = kPhotoConfidence;
  analysis.fields.document_type = "Photo";
  // keep_photo_ocr and automatic_convert_format compare the type key with this exact text; change
  // it in all three places together.
  analysis.fields.type_key = "Photo";
  analysis.fields.date = metadata.date;
  analysis.fields.description = metadata.time;
  return analysis;
}

std::optional<DocAnalysis> keep_photo_ocr(const FileAnalysis& analysis, float review_threshold) {
  const auto* found = std::get_if<DocAnalysis>(&analysis);
  if (!found || !found->fields.type_key || *found->fields.type_key == "Photo") return std::nullopt;
  // The confidence tested here already has the OCR deduction of analyze_file, but not yet the
  // further one that the photo road makes after keeping the analysis. A value equal to the
  // threshold is kept.
  if (found->confidence < review_threshold) return std::nullopt;
  return *found;
}

// process_file calls this before apply_trusted_senders, so trusted senders are compared with the
// user's name for the company, not with the name found in the document.
bool apply_company_names(std::span<const store::CompanyName> names, store::DocFields& fields,
                         std::vector<std::string>& reasons) {
  if (!fields.vendor) return false;
  const auto entry = std::find_if(names.begin(), names.end(), [&](const store::CompanyName& n) {
    return naming::same_org_name(n.found, *fields.vendor);
  });
  if (entry == names.end()) return false;
  const std::string name(unicode::trim(entry->name));
  // A vendor that already carries the user's name gets no note and counts as unchanged.
  if (name == *fields.vendor) return false;
  // The note quotes the old vendor, so it has to be built before the next statement overwrites it.
  reasons.push_back(
      fmt::format("{} named {} (your company names)", quoted_value(*fields.vendor), quoted_value(name)));
  fields.vendor = name;
  return true;
}

bool trusted_sender_matches(const store::TrustedSender& entry, std::string_view vendor,
                            std::string_view type) {
  return naming::normalize_org_name(entry.organization) == naming::normalize_org_name(vendor) &&
         equal_ascii_ci(entry.document_type, type);
}

void apply_trusted_senders(std::span<const store::TrustedSender> senders, DocAnalysis& analysis) {
  const auto& f = analysis.fields;
  if (!f.vendor || !f.type_key) return;
  for (const auto& entry : senders) {
    if (!trusted_sender_matches(entry, *f.vendor, *f.type_key)) continue;
    analysis.reasons.push_back(
        fmt::format("You trusted {} for {} documents", *f.vendor, unicode::to_lower(*f.type_key)));
    // Capped at 1: a confidence of 0.70 rises to 0.90, and 0.95 ends at 1.0 rather than 1.15.
    analysis.confidence = std::min(1.0f, analysis.confidence + kTrustBonus);
    // Stopping at the first match keeps a sender listed twice from earning the bonus twice.
    return;
  }
}

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  const auto first = unicode::decode(text, 0);
  // Cuts after the whole first character, not the first byte: in "élan" the "é" takes two bytes in
  // UTF-8, and both go to the upper-case mapping.
  return unicode::to_upper(text.substr(0, first.len)) + std::string(text.substr(first.len));
}

// details_fields and details_convert read "fields" and "convert" back by these key names, so a
// renamed key would make them find nothing in new records.
nlohmann::json rules_job_details(const store::DocFields& fields, const std::vector<std::string>& reasons,
                                 const std::vector<std::string>& concerns, std::string_view template_text,
                                 std::string_view folder_rule,
                                 std::optional<convert::ConvertFormat> convert) {
  nlohmann::json details = nlohmann::json::object();
  details["method"] = "rules";
  details["fields"] = store::serialize_doc_fields(fields);
  details["reasons"] = texts(reasons);
  details["concerns"] = texts(concerns);
  details["template"] = std::string(template_text);
  details["folder"] = std::string(folder_rule);
  // Without a planned conversion the key is still written, as null; details_convert takes that for
  // none because it is not a string.
  details["convert"] = convert ? nlohmann::json(std::string(convert::format_id(*convert))) : nlohmann::json();
  return details;
}

std::optional<store::DocFields> details_fields(const std::optional<nlohmann::json>& details) {
  if (!details || !details->is_object()) return std::nullopt;
  const auto it = details->find("fields");
  if (it == details->end()) return std::nullopt;
  auto fields = store::doc_fields_from_value(*it);
  // Fields that cannot be read are treated like missing ones; the parse error is dropped here and
  // does not reach the caller.
  if (!fields.ok()) return std::nullopt;
  return store::usable_doc_fields(std::move(fields).value());
}

std::optional<convert::ConvertFormat> details_convert(const std::optional<nlohmann::json>& details) {
  if (!details || !details->is_object()) return std::nullopt;
  const auto it = details->find("convert");
  // The type is checked first because get<std::string>() throws on a JSON value that is not a
  // string, such as the null written for no conversion.
  if (it == details->end() || !it->is_string()) return std::nullopt;
  return convert::parse_format_id(it->get<std::string>());
}

}  // namespace tarnel::pipeline
