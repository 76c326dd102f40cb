// Dates: every calendar date written in a line (`scan_dates`), and the choice
// of the document's date from its labelled dates, its tax year or its only
// date (`extract_dates`), refusing rather than guessing.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/analysis.h"
#include "rules/kinds.h"
#include "store/doc_fields.h"

namespace tarnel::rules {

class JoinedLines;

struct DateCandidate {
  size_t position;  // byte offset of the date text in the line
  store::DocDate date;
  size_t end = position;  // byte offset just past the date text
  // A numeric date with a two-digit year ("20-12-19"): the shape of many a
  // code too, so it is the document's only date only where it is plainly a
  // date (`extract_dates`).
  bool two_digit_year = false;
  bool operator==(const DateCandidate&) const = default;
};

struct DateScan {
  std::vector<DateCandidate> dates;  // ascending position
  bool ambiguous = false;            // a numeric date read two ways was left out
  // Where each date left out as read two ways is written, ascending: a label
  // over it dates nothing, rather than the next date that was read.
  std::vector<size_t> refused;
};

// A numeric date of two-digit groups standing as the value of a bank-details
// label ("Sort code: 20-12-19") is that label's value: neither read nor
// refused.
DateScan scan_dates(std::string_view line, bool day_first);
// Where `line` holds the shape of a numeric date (day, month and year, or
// year first, apart by dashes, slashes or dots), valid or not, as start and
// end byte offsets in ascending order: the figures inside are a date's,
// never an amount.
std::vector<std::pair<size_t, size_t>> numeric_date_spans(std::string_view line);
// The number of a month name of any language (lower-cased first), or nothing.
std::optional<uint32_t> month_number(std::string_view name);
// 2024-03-05, 2024-03 or 2024, following the parts the date has; `month_only`
// always writes the year-month form.
std::string date_text(const store::DocDate& date, bool month_only = false);

// Fills the document date, adding at most one reason, at most two concerns
// and at most one change of `confidence`. `kind` is absent for a custom type
// or no kind.
void extract_dates(std::optional<DocKind> kind, std::span<const std::string> lines,
                   std::span<const std::string> lower_lines, bool day_first, DocAnalysis& analysis,
                   float& confidence, const JoinedLines* joined_lower = nullptr);

}  // namespace tarnel::rules
