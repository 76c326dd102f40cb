// What should happen to an analysed document: which naming template and
// folder rule apply, where the file would go, whether it is converted, what
// its new name would be; then the decision, from the confidence, the two
// thresholds, the scan mark and the automation level, whether the file is
// renamed at once, waits for review, or is left unchanged. Every refusal and
// decision is explained in a reason, with the analysis' concerns appended
// where the user needs them.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/formats.h"
#include "extract/file_kind.h"
#include "naming/destinations.h"
#include "rules/analysis.h"
#include "store/naming_rules.h"
#include "store/settings.h"

namespace tarnel::pipeline {

// The template of the document's type rule (as stored, even empty), else the
// default template; the same for the folder rule.
std::string template_for_document(const store::NamingRules& rules, const store::DocFields& fields);
std::string folder_rule_for_document(const store::NamingRules& rules, const store::DocFields& fields);

// The label of a template variable (exact name), none for an unknown one.
std::optional<std::string> template_variable_label(std::string_view name);

// pdf for a photographed document, xlsx for an old or OpenDocument
// workbook, when the settings ask for it; none otherwise.
std::optional<convert::ConvertFormat> automatic_convert_format(bool convert_photos, bool convert_spreadsheets,
                                                               extract::FileKind kind,
                                                               const std::filesystem::path& path,
                                                               const rules::DocAnalysis& analysis);

// The planned format's id, else the file's own extension as written.
std::string proposed_extension(std::optional<convert::ConvertFormat> planned,
                               const std::filesystem::path& path);

// True when the path's file name equals `name` ignoring ASCII letter case.
bool has_file_name(const std::filesystem::path& path, std::string_view name);

// The message alone, or the message, a space and the concerns joined by
// single spaces.
std::string reason_with_concerns(std::string_view message, std::span<const std::string> concerns);

// round(confidence × 100), halves away from zero.
int confidence_percent(float confidence);

// The proposal for one analysed document in `base` (the folder that holds
// it). Applies the account digits and the first-variable check to
// `analysis` (its fields, concerns and confidence).
struct Proposal {
  std::string template_text;
  std::string folder_rule;
  naming::Destination destination;
  std::optional<convert::ConvertFormat> conversion;
  std::string extension;
};
Proposal propose(const store::Settings& settings, extract::FileKind kind, const std::filesystem::path& path,
                 const std::filesystem::path& base, rules::DocAnalysis& analysis);

struct Decision {
  enum class Kind { Skipped, Review, Automatic };
  Kind kind = Kind::Skipped;
  std::string reason;  // empty for Automatic
};
Decision decide(const store::Settings& settings, float confidence, bool from_scan, bool destination_refused,
                std::span<const std::string> concerns);

}  // namespace tarnel::pipeline
