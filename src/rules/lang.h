// The ten document languages of the analysis: one read-only row per language
// with the phrases that name document kinds, label dates, totals, recipients,
// issuers and parties, the month names and the generic document words; the
// merged phrase lists built from one column of every row; and the choice of a
// document's language.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::rules {

class JoinedLines;

enum class TitleKind : uint8_t {
  Tax = 0,
  CardStatement = 1,
  BankStatement = 2,
  Invoice = 3,
  Receipt = 4,
  PaymentConfirmation = 5,
  OrderConfirmation = 6,
  ExpenseReport = 7,
  Agreement = 8,
  PayStub = 9,
  Quote = 10,
};

enum class DateLabelKind : uint8_t {
  Period = 0,  // a billing or statement period
  StatementDate = 1,
  IssueDate = 2,
  Generic = 3,  // a bare "date"
  DueDate = 4,  // due, expiry and validity dates
  PayDate = 5,
  // The date of a thing with a date of its own, a delivery or a service
  // ("Lieferdatum", "date of service"): never the document's date.
  OtherThing = 6,
};

enum class PartyRole : uint8_t { Buyer = 0, Seller = 1, Client = 2 };

struct TitleEntry {
  std::string_view name;  // shown to the user as the document type
  TitleKind kind;
  std::span<const std::string_view> phrases;
};

struct DateLabel {
  std::string_view phrase;
  DateLabelKind kind;
};

struct MonthName {
  std::string_view name;
  uint32_t number;  // 1..12
};

struct PartyLabel {
  std::string_view phrase;
  PartyRole role;
};

struct LanguageProfile {
  std::string_view code;
  std::span<const TitleEntry> titles;
  std::span<const DateLabel> date_labels;
  std::span<const MonthName> months;
  std::span<const std::string_view> total_labels;
  std::span<const std::string_view> total_words;
  std::span<const std::string_view> recipient_labels;
  std::span<const std::string_view> issuer_labels;
  std::span<const PartyLabel> party_labels;
  std::span<const std::string_view> common_words;
  bool day_first;
};

// The ten rows: en, fr, es, de, pt, it, zh-Hans, zh-Hant, ja, ko.
std::span<const LanguageProfile> languages();
const LanguageProfile* profile_for_code(std::string_view code);

// Merged lists: one column of every row, English first, then the rows in
// order, sorted stably longest first (in Unicode scalars), duplicates kept.
// Built once on first use.
const std::vector<DateLabel>& date_labels();
const std::vector<MonthName>& month_names();
const std::vector<std::string_view>& total_labels();
const std::vector<std::string_view>& total_words();
const std::vector<std::string_view>& all_recipient_labels();
const std::vector<std::string_view>& all_issuer_labels();
const std::vector<PartyLabel>& all_party_labels();
// The merged common words, then every title phrase of every row unsorted.
const std::vector<std::string_view>& all_common_words();
// True when some phrase of `all_common_words` is found in `lower_text`.
bool has_common_word(std::string_view lower_text);

// The code of the document's language from its lower-cased lines; "en" unless
// another row has at least two of its phrases in the text.
// `joined`, when given, is `lower_lines` joined (the driver joins them once
// for every step).
std::string detect_language(std::span<const std::string> lower_lines, const JoinedLines* joined = nullptr);

// The language whose phrases the lower-cased lines hold most, English among
// them, at least two of them; empty when no language has two, or two
// languages have as many.
std::string language_told(std::span<const std::string> lower_lines);

}  // namespace tarnel::rules
