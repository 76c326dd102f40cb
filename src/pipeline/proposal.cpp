// The name and folder proposal and the decision table.
#include "pipeline/proposal.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "common/ascii.h"
#include "common/utf8.h"
#include "naming/template.h"
#include "pipeline/rename_step.h"
#include "pipeline/screening.h"

namespace tarnel::pipeline {
namespace fs = std::filesystem;
using store::AutomationLevel;

namespace {

// Taken off in propose when the name would lack the part it should begin with: 0.70 becomes 0.50.
constexpr float kMissingFirstVariablePenalty = 0.2f;

}  // namespace

std::string template_for_document(const store::NamingRules& rules, const store::DocFields& fields) {
  if (const auto* rule = naming::find_type_rule(rules, fields)) return rule->template_;
  return rules.default_template;
}

// Uses the same rule lookup as the template. A matching type rule decides alone: its folder is
// returned even when empty, without falling back to the default folder.
std::string folder_rule_for_document(const store::NamingRules& rules, const store::DocFields& fields) {
  if (const auto* rule = naming::find_type_rule(rules, fields)) return rule->folder;
  return rules.default_folder;
}

std::optional<std::string> template_variable_label(std::string_view name) {
  const auto* variable = naming::find_template_variable(name);
  if (!variable) return std::nullopt;
  return std::string(variable->label);
}

std::optional<convert::ConvertFormat> automatic_convert_format(bool convert_photos, bool convert_spreadsheets,
                                                               extract::FileKind kind, const fs::path& path,
                                                               const rules::DocAnalysis& analysis) {
  const auto& type_key = analysis.fields.type_key;
  // An image without a type key keeps its format, just as one of type Photo does; only an image
  // recognised as some other document becomes a PDF.
  if (kind == extract::FileKind::Image && convert_photos && type_key && *type_key != "Photo")
    return convert::ConvertFormat::Pdf;
  if (kind == extract::FileKind::Spreadsheet && convert_spreadsheets) {
    const std::string ext = file_extension(path);
    // Only these two formats are rewritten; a workbook with another extension, such as xlsx, keeps
    // its format.
    if (ext == "xls" || ext == "ods") return convert::ConvertFormat::Xlsx;
  }
  return std::nullopt;
}

std::string proposed_extension(std::optional<convert::ConvertFormat> planned, const fs::path& path) {
  // The format id doubles as the file extension, so the proposed name ends in the format to be
  // written and not in that of the source.
  if (planned) return std::string(convert::format_id(*planned));
  return file_extension_text(path);
}

// Ignores ASCII case, so "Scan.PDF" already has the name "scan.pdf" and process_file does not
// rename it just for its case.
bool has_file_name(const fs::path& path, std::string_view name) {
  return equal_ascii_ci(path_text_lossy(path.filename()), name);
}

std::string reason_with_concerns(std::string_view message, std::span<const std::string> concerns) {
  if (concerns.empty()) return std::string(message);
  return fmt::format("{} {}", message, fmt::join(concerns, " "));
}

// Rounded for display only, so 0.746 reads as 75%; decide compares the unrounded value with the
// thresholds.
int confidence_percent(float confidence) {
  return static_cast<int>(std::round(confidence * 100.0f));
}

// Changes `analysis` as well as returning the proposal: it may add fields and concerns and lower
// the confidence. It therefore has to run before the details are stored, the name is rendered and
// decide is called.
Proposal propose(const store::Settings& settings, extract::FileKind kind, const fs::path& path,
                 const fs::path& base, rules::DocAnalysis& analysis) {
  Proposal p;
  auto& fields = analysis.fields;
  p.template_text = template_for_document(settings.naming, fields);
  // Left out when the template places {account_last4} itself, so that the digits do not appear
  // twice in the name.
  if (settings.statement_account_digits && p.template_text.find("{account_last4}") == std::string::npos)
    naming::append_statement_account(fields);

  const auto variables = naming::template_variables(p.template_text);
  // The emptiness test guards front(), since a template of plain text has no variables.
  if (!variables.empty() && !naming::template_variable_has_value(fields, variables.front())) {
    // A variable without a known label is shown to the user by its raw name.
    const std::string label = template_variable_label(variables.front()).value_or(variables.front());
    analysis.concerns.push_back(fmt::format("{} not found, and the naming pattern starts with it.", label));
    analysis.confidence = std::max(0.0f, analysis.confidence - kMissingFirstVariablePenalty);
  }

  p.folder_rule = folder_rule_for_document(settings.naming, fields);
  p.destination = naming::resolve_destination(p.folder_rule, fields, base);
  // The refusal becomes a concern so that its text reaches the reason shown to the user; decide is
  // told of the refusal separately and asks for approval.
  if (p.destination.kind == naming::Destination::Kind::Refused)
    analysis.concerns.push_back(p.destination.refusal);
  p.conversion =
      automatic_convert_format(settings.convert_photos, settings.convert_spreadsheets, kind, path, analysis);
  p.extension = proposed_extension(p.conversion, path);
  return p;
}

// The first matching test wins, so their order is the policy.
Decision decide(const store::Settings& settings, float c, bool from_scan, bool destination_refused,
                std::span<const std::string> concerns) {
  using Kind = Decision::Kind;
  const int p = confidence_percent(c);
  const AutomationLevel level = settings.automation_level;
  // Comes before the scan and folder tests, so a file below the review threshold is skipped even
  // when a scan found it.
  if (c < settings.review_threshold)
    return {Kind::Skipped,
            reason_with_concerns(fmt::format("Low confidence ({}%); left unchanged.", p), concerns)};
  // A scanned file goes to review at any confidence from the review threshold up, whatever the
  // automation level.
  if (from_scan) return {Kind::Review, "Found by a folder scan; waiting for your approval."};
  if (destination_refused)
    return {
        Kind::Review,
        reason_with_concerns("Waiting for your approval; approving renames the file where it is.", concerns)};
  if (level == AutomationLevel::PreviewAll)
    return {Kind::Review, "Waiting for your approval (preview mode)."};
  // With an automatic threshold of 0.85, a confidence of 0.80 goes to review at this level, while
  // the fully automatic level below skips the file.
  if (c < settings.auto_threshold && level == AutomationLevel::ReviewUncertain)
    return {Kind::Review, reason_with_concerns(
                              fmt::format("Confidence {}% is below the automatic threshold.", p), concerns)};
  if (c < settings.auto_threshold && level == AutomationLevel::FullyAutomatic)
    return {Kind::Skipped,
            reason_with_concerns(fmt::format("Confidence {}% is below the automatic threshold; fully "
                                             "automatic mode leaves uncertain files unchanged.",
                                             p),
                                 concerns)};
  // A confidence equal to the automatic threshold is enough to get here. The reason is empty
  // because nothing is left to explain to the user.
  return {Kind::Automatic, {}};
}

}  // namespace tarnel::pipeline
