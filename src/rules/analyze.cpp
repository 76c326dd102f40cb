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

// The floors of readable text, in letters of a Latin script.
constexpr size_t kNoTextLetters = 30;
constexpr size_t kLittleTextLetters = 80;

// The same content takes far fewer characters in Chinese, Japanese and
// Korean than in a Latin script, so their characters weigh more against the
// floors. On parallel texts (the same invoices and receipts in English and
// in each of them) a Han character stood for 2.75 English letters, a Hangul
// syllable for 2.6 and a kana for 1.45, fitted over the three scripts
// together; the best single weight for all three (2.5) put the kana-rich
// Japanese receipt above the upper floor, where the English one is below. The
// weights are those figures rounded to quarters of a letter (11, 10 and 6
// quarters); every other letter, a Hangul jamo too, counts 4, so Latin text
// keeps its edges exactly.
constexpr size_t kQuarter = 4;
size_t letter_weight(char32_t cp) {
  return u::is_alphabetic(cp) ? u::script_weight_quarters(cp) : 0;
}

// The weighted letters of `lines` in quarters, counted up to `enough`: the
// driver only asks whether they reach the floors, and a line may be long.
size_t weighted_letters(const std::vector<std::string>& lines, size_t enough) {
  size_t n = 0;
  for (size_t i = 0; i < lines.size() && n < enough; ++i) {
    const std::string& line = lines[i];
    for (size_t at = 0; at < line.size() && n < enough;) {
      const u::Decoded d = u::decode(line, at);
      n += letter_weight(d.cp);
      at += d.len;
    }
  }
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

std::string_view no_text_concern(TextOrigin origin) {
  switch (origin) {
    case TextOrigin::Ocr:
      return "No readable text was found. Text recognition (OCR) found none either.";
    case TextOrigin::NotAScan:
    case TextOrigin::Sheet:
      return "No readable text was found.";
    case TextOrigin::MaybeScan:
      break;
  }
  return "No readable text was found. The file may be a scan; OCR is not available yet.";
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

void prepare_analysis() {
  for (int i = 0; i < static_cast<int>(Rx::Count); ++i) rule_pattern(static_cast<Rx>(i));
  kind_patterns();
  // A small invoice per language through every step builds the word lists,
  // the label tables and each language's paths on first use.
  static constexpr std::string_view kSamples[] = {
      "Example Trading Ltd\n1 High Street\nLondon SW1A 1AA\n\nINVOICE\nInvoice No: 1001\n"
      "Invoice date: 5 March 2024\nBill to: Jane Smith\nTotal due: 12.50 EUR\n",
      "Exemple SARL\n2 rue de la Paix\n75002 Paris\n\nFACTURE\nDate de facture : 05/03/2024\n"
      "Facturé à : Jean Dupont\nTotal TTC : 12,50 €\n",
      "Ejemplo S.L.\nCalle Mayor 3\n28013 Madrid\n\nFACTURA\nFecha de factura: 05/03/2024\n"
      "Facturar a: Ana García\nTotal a pagar: 12,50 €\n",
      "Beispiel GmbH\nHauptstraße 4\n10115 Berlin\n\nRECHNUNG\nRechnungsdatum: 05.03.2024\n"
      "Rechnungsempfänger: Max Muster\nGesamtbetrag: 12,50 €\n",
      "Exemplo Lda\nRua Augusta 5\n1100-048 Lisboa\n\nFATURA\nData da fatura: 05/03/2024\n"
      "Cliente: João Silva\nValor total: 12,50 €\n",
      "Esempio S.r.l.\nVia Roma 6\n00184 Roma\n\nFATTURA\nData fattura: 05/03/2024\n"
      "Cliente: Mario Rossi\nTotale da pagare: 12,50 €\n",
      "示例有限公司\n北京市朝阳区\n\n电子发票\n开票日期：2024年3月5日\n价税合计：¥12.50\n",
      "範例有限公司\n台北市信義區\n\n統一發票\n開立日期：2024年3月5日\n總金額：NT$12.50\n",
      "サンプル株式会社\n東京都千代田区\n\n請求書\n請求日：2024年3月5日\nご請求金額：¥1,250\n",
      "예시 주식회사\n서울특별시 중구\n\n청구서\n청구일: 2024년 3월 5일\n청구금액: ₩12,500\n",
  };
  for (std::string_view sample : kSamples) analyze_document(sample, {});
}

float final_confidence(float running) {
  float c = std::clamp(running, 0.0f, 1.0f);
  return std::round(c * 100.0f) / 100.0f;
}

namespace {

// A text as every step reads it: well-formed, its lines, and its lines in
// lower case.
struct DocumentLines {
  std::string text;
  std::vector<std::string> lines;
  std::vector<std::string> lower;
  std::vector<std::string> first_columns;  // of each line, empty for one of one column
  std::vector<bool> set_right;             // of each line: printed away from the left margin
};

DocumentLines document_lines(std::string_view raw_text, TextOrigin origin = TextOrigin::MaybeScan) {
  DocumentLines out;
  // A sheet's text begins with the sheet's name on a line of its own: the
  // writer's label for a tab, never printed on the sheet. It is no title
  // (a household budget's tab "Presupuesto" names no quote), no letterhead
  // and no date of the document, so every step reads the sheet's rows only.
  if (origin == TextOrigin::Sheet) {
    const size_t end = raw_text.find('\n');
    raw_text.remove_prefix(end == std::string_view::npos ? raw_text.size() : end + 1);
  }
  // Every later step may hand the text to PCRE2 without a UTF-8 check, so it
  // is made well-formed once here.
  out.text = normalize_width(is_valid_utf8(raw_text) ? std::string(raw_text) : utf8_lossy(raw_text));
  out.lines = collect_lines(out.text, kLineLimit);
  out.first_columns = collect_first_columns(out.text, kLineLimit);
  out.set_right = collect_set_right(out.text, kLineLimit);
  out.lower.reserve(out.lines.size());
  for (const std::string& l : out.lines) out.lower.push_back(u::to_lower(l));
  return out;
}

}  // namespace

std::string language_of_words(std::string_view text) {
  return language_told(document_lines(text).lower);
}

DocAnalysis analyze_document(std::string_view raw_text, std::span<const store::CustomType> custom_types,
                             TextOrigin origin) {
  DocAnalysis analysis;
  const DocumentLines document = document_lines(raw_text, origin);
  const std::string& text = document.text;
  const std::vector<std::string>& lines = document.lines;
  const std::vector<std::string>& lower = document.lower;
  const std::span<const std::string> heading(lower.data(), std::min<size_t>(lower.size(), 8));

  float conf = 0.0f;
  const size_t letters = weighted_letters(lines, kLittleTextLetters * kQuarter);
  if (letters < kNoTextLetters * kQuarter) {
    analysis.concerns.emplace_back(no_text_concern(origin));
    return analysis;
  }
  if (letters < kLittleTextLetters * kQuarter) {
    analysis.concerns.emplace_back("Very little text to work with.");
    conf = -0.1f;
  }
  // Joined once for the steps that search all lines at once.
  const JoinedLines joined(lower);

  analysis.language = detect_language(lower, &joined);
  const LanguageProfile* profile = profile_for_code(analysis.language);
  const bool day_first = profile && profile->day_first;

  std::optional<DocKind> kind;
  std::optional<TypeChoice> choice = choose_document_type(
      collect_type_candidates(custom_types, lower, heading, analysis.language, &joined), heading);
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

  extract_dates(kind, lines, lower, day_first, analysis, conf, &joined);
  find_vendor(kind, lines, lower, analysis, conf, document.first_columns, document.set_right);
  extract_parties(lines, lower, analysis, conf);
  if (choice && runs_amount_steps(choice->best)) {
    extract_amount(lower, text, analysis, conf, &joined);
    extract_document_number(lines, day_first, kind == DocKind::Quote, analysis, conf);
  }

  analysis.confidence = final_confidence(conf);
  return analysis;
}

}  // namespace tarnel::rules
