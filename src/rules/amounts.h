// Figures of a document: money amounts and their currencies, the total
// (strictly after a total label, else loosely after a bare "total" word), the
// document number and the last digits of a statement's account.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/regex.h"
#include "rules/analysis.h"
#include "rules/kinds.h"

namespace tarnel::rules {

class JoinedLines;

struct Amount {
  std::string value;                    // ASCII digits, optionally "." and two digits
  std::optional<std::string> currency;  // three-letter code
  bool operator==(const Amount&) const = default;
};

struct LabelMatch {
  size_t start, end;
  std::string label;
};

// Occurrences of the total labels in a lower-cased line, label by label
// (longest first), each in text order; overlapping ones are all kept.
std::vector<LabelMatch> total_label_matches(std::string_view lower_line);
// What a bare "元" and a bare "¥" stand for in a document: "元" is the yuan
// (CNY) but in a Traditional Chinese one the New Taiwan dollar (TWD), unless
// the document names the renminbi (人民幣, 人民币, RMB or CNY); "¥" is the yen
// (JPY) in a Japanese document, the yuan in a Simplified Chinese one and
// nothing elsewhere, as "$" is.
struct LocalCurrencies {
  std::string_view yuan = "CNY";
  std::string_view yen_sign;  // empty: no currency
};
// Those of a document whose analysis found `language` ("en" when it found
// none: then a text with kana is Japanese, and one whose Han characters are
// in more Traditional than Simplified forms Traditional Chinese).
// `normalized_text` is the whole text.
LocalCurrencies local_currencies(std::string_view language, std::string_view normalized_text);

// The first amount match starting at or after `position` - 4 that parses.
std::optional<Amount> first_amount_after(std::string_view text, size_t position);
// One match of the amount pattern as an amount, or nothing when it is not
// money (no cents and a currency that has them).
std::optional<Amount> parse_amount(const RegexMatch& match, const LocalCurrencies& local = {});
std::string digits_only(std::string_view text);

struct TotalCandidate {
  std::string value;
  std::string label;
  std::optional<std::string> currency;
};
std::vector<TotalCandidate> find_total_candidates(std::span<const std::string> lower_lines, bool strict);

// The steps of the analysis driver.
void extract_amount(std::span<const std::string> lower_lines, std::string_view normalized_text,
                    DocAnalysis& analysis, float& confidence, const JoinedLines* joined_lower = nullptr);
void extract_document_number(std::span<const std::string> lines, bool day_first, bool is_quote,
                             DocAnalysis& analysis, float& confidence);
void extract_account_ending(std::span<const std::string> lower_lines, DocAnalysis& analysis);

}  // namespace tarnel::rules
