// Document kinds: the candidates proposed by the user's custom types, the
// English heading patterns and the titles of the other languages, the choice
// of the best one (with a close rival of another kind marking the type as
// ambiguous), and the names and articles used in the reason texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/regex.h"
#include "store/naming_rules.h"

namespace tarnel::rules {

class JoinedLines;

enum class DocKind : uint8_t {
  TaxDocument = 0,
  CardStatement = 1,
  BankStatement = 2,
  Invoice = 3,
  Bill = 4,
  Receipt = 5,
  PaymentConfirmation = 6,
  OrderConfirmation = 7,
  ExpenseReport = 8,
  Agreement = 9,
  PayStub = 10,
  Quote = 11,
};
// Stands for "no built-in kind" where a kind may be missing.
inline constexpr uint8_t NO_KIND = 255;

struct TypeCandidate {
  bool custom = false;
  DocKind kind = DocKind::TaxDocument;  // meaningless when custom
  uint32_t custom_index = 0;            // custom candidates only
  std::optional<std::string> evidence;  // the title name, for title candidates
  bool in_heading = false;
  uint32_t score = 0;
  bool operator==(const TypeCandidate&) const = default;
};

struct KindPatterns {
  DocKind kind;
  std::vector<Regex> patterns;
};
// The twelve entries in evaluation order, 38 patterns in all; case-sensitive,
// applied to lower-cased lines.
const std::vector<KindPatterns>& kind_patterns();
std::span<const std::string_view> kind_pattern_texts(DocKind kind);

// Tie-break rank, lower first: a custom type 0, then the kinds.
uint8_t kind_priority(const TypeCandidate& c);
std::string_view type_name(DocKind kind);

std::vector<TypeCandidate> collect_type_candidates(std::span<const store::CustomType> custom_types,
                                                   std::span<const std::string> lower_lines,
                                                   std::span<const std::string> heading_lines,
                                                   std::string_view language,
                                                   const JoinedLines* joined_lower = nullptr);

struct TypeChoice {
  TypeCandidate best;
  std::optional<TypeCandidate> rival;
};
std::optional<TypeChoice> choose_document_type(std::vector<TypeCandidate> candidates,
                                               std::span<const std::string> heading_lines);

std::string candidate_label(const TypeCandidate& c, std::span<const store::CustomType> custom_types);
std::string type_key_for(DocKind kind, std::span<const std::string> lower_lines);
// "an invoice", "a pay stub"; a word that does not start with an ASCII
// letter is quoted instead: "“請求書”".
std::string indefinite_article(std::string_view word);

}  // namespace tarnel::rules
