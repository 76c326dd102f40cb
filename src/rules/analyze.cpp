// The analysis driver: prepares the lines once and runs the steps in their
// fixed order, each adding reasons, concerns, fields and confidence.
#include "rules/analyze.h"

#include <cmath>

#include <fmt/format.h>

#include "common/unicode.h"
#include "common/utf8.h"
#include "rules/amounts.h"
#include "rules/dates.h"
#include "rules/kinds.h"
#include "rules/lang.h"
#include "rules/parties.h"
#include "rules/patterns.h"
#include "rules/text.h"
#include "rules/vendor.h"

namespace tarnel::rules {
namespace {

namespace u = tarnel::unicode;

constexpr size_t kLineLimit = 400;

size_t letters_in(const std::vector<std::string>& lines) {
  size_t n = 0;
  for (const std::string& line : lines) n += u::letter_count(line);
  return n;
}

constexpr ListedValue kCardBrands[] = {
    {"visa", "Visa"}, {"mastercard", "Mastercard"}, {"american express", "Amex"}, {"amex", "Amex"}};
constexpr ListedValue kAccountTypes[] = {
    {"chequing", "Chequing"}, {"checking", "Checking"}, {"savings", "Savings"}, {"business", "Business"}};

std::optional<std::string> agreement_description(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size() && i < 8; ++i) {
    auto m = rx_first(Rx::AgreementTitle, u::trim(lines[i]));
    if (!m) continue;
    std::string joined;
    for (std::string_view w : first_words(m->str(1), 3)) {
      if (!joined.empty()) joined += ' ';
      joined.append(w);
    }
    return title_case(joined);
  }
  return std::nullopt;
}

bool runs_amount_steps(const TypeCandidate& best) {
  if (best.custom) return true;
  switch (best.kind) {
    case DocKind::Invoice:
    case DocKind::Bill:
    case DocKind::Receipt:
    case DocKind::PaymentConfirmation:
    case DocKind::OrderConfirmation:
    case DocKind::Quote:
      return true;
    default:
      return false;
  }
}

}  // namespace

float final_confidence(float running) {
  float c = std::clamp(running, 0.0f, 1.0f);
  return std::round(c * 100.0f) / 100.0f;
}

DocAnalysis analyze_document(std::string_view raw_text, std::span<const store::CustomType> custom_types) {
  DocAnalysis analysis;
  // Every later step may hand the text to PCRE2 without a UTF-8 check, so it
  // is made well-formed once here.
  const std::string text =
      normalize_width(is_valid_utf8(raw_text) ? std::string(raw_text) : utf8_lossy(raw_text));
  const std::vector<std::string> lines = collect_lines(text, kLineLimit);
  std::vector<std::string> lower;
  lower.reserve(lines.size());
  for (const std::string& l : lines) lower.push_back(u::to_lower(l));
  const std::span<const std::string> heading(lower.data(), std::min<size_t>(lower.size(), 8));

  float conf = 0.0f;
  const size_t letters = letters_in(lines);
  if (letters < 30) {
    analysis.concerns.emplace_back(
        "No readable text was found. The file may be a scan; OCR is not available yet.");
    return analysis;
  }
  if (letters < 80) {
    analysis.concerns.emplace_back("Very little text to work with.");
    conf = -0.1f;
  }

  analysis.language = detect_language(lower);
  const LanguageProfile* profile = profile_for_code(analysis.language);
  const bool day_first = profile && profile->day_first;

  std::optional<DocKind> kind;
  std::optional<TypeChoice> choice =
      choose_document_type(collect_type_candidates(custom_types, lower, heading, analysis.language), heading);
  if (choice) {
    const TypeCandidate& best = choice->best;
    analysis.reasons.push_back(
        fmt::format("Looks like {} ({})", indefinite_article(candidate_label(best, custom_types)),
                    best.in_heading ? "named in the heading" : "from wording in the body"));
    conf += best.in_heading ? 0.35f : 0.2f;
    if (choice->rival) {
      analysis.concerns.push_back(
          fmt::format("Could also be {} — document type is ambiguous.",
                      indefinite_article(candidate_label(*choice->rival, custom_types))));
      conf += -0.2f;
    }
    store::DocFields& f = analysis.fields;
    if (best.custom) {
      f.document_type = candidate_label(best, custom_types);
      f.type_key = f.document_type;
    } else {
      kind = best.kind;
      f.type_key = type_key_for(best.kind, lower);
      f.document_type = best.evidence ? *best.evidence : *f.type_key;
      const std::span<const std::string> first16(lower.data(), std::min<size_t>(lower.size(), 16));
      switch (best.kind) {
        case DocKind::CardStatement:
          f.description = first_listed_value(first16, kCardBrands).value_or("Credit Card");
          break;
        case DocKind::BankStatement:
          f.description = first_listed_value(first16, kAccountTypes);
          break;
        case DocKind::Agreement:
          f.description = agreement_description(lines);
          break;
        default:
          break;
      }
      if (best.kind == DocKind::CardStatement || best.kind == DocKind::BankStatement)
        extract_account_ending(lower, analysis);
    }
  }

  extract_dates(kind, lines, lower, day_first, analysis, conf);
  find_vendor(kind, lines, lower, analysis, conf);
  extract_parties(lines, lower, analysis, conf);
  if (choice && runs_amount_steps(choice->best)) {
    extract_amount(lower, text, analysis, conf);
    extract_document_number(lines, day_first, kind == DocKind::Quote, analysis, conf);
  }

  analysis.confidence = final_confidence(conf);
  return analysis;
}

}  // namespace tarnel::rules
