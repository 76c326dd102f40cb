// The compiled patterns of the analysis rules and the word lists spliced into
// some of them, plus the three ways the rules use a pattern. Each pattern is
// compiled once, on first use, and shared read-only by every thread.
//
// A pattern that gives up (match or depth limit) on a line is logged as a
// warning and that line counts as unmatched: the analysis never fails.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/regex.h"

namespace tarnel::rules {

enum class Rx {
  // Dates
  MonthYear,
  NumericDate,
  DayMonthYear,
  MonthDayYear,
  CjkYearMonth,
  CjkDate,
  YmdDate,
  TaxYear,
  InvoiceDated,
  // Amounts, numbers and accounts
  Amount,
  CurrencyCode,
  DocumentNumber,
  AccountEnding,
  // Parties, property and vehicles
  PartyLabelLine,
  BetweenParties,
  StreetAddress,
  MlsNumber,
  VinLabel,
  Vin,
  Vehicle,
  VehicleYear,
  VehicleMake,
  VehicleModel,
  StockNumber,
  // Issuer lines
  SenderLine,
  PostalCode,
  CompanySuffix,
  YourBill,
  TradeName,
  AccountHolder,
  SoldBy,
  Employer,
  // Document level
  PayrollRegister,
  AgreementTitle,
  IsoDateLine,
  Count
};

// The 22 currency codes, joined by "|".
inline constexpr std::string_view CURRENCY_CODES =
    "USD|CAD|EUR|GBP|AUD|NZD|CHF|JPY|KRW|CNY|RMB|TWD|HKD|SGD|INR|MXN|BRL|SEK|NOK|DKK|PLN|CZK";
// Every month name of `month_names()`, escaped, joined by "|", longest first.
const std::string& month_alternation();

// The source text of a rule pattern, after splicing.
std::string pattern_text(Rx id);
const Regex& rule_pattern(Rx id);

// The three uses of a pattern on one (valid UTF-8) line.
bool rx_search(const Regex& re, std::string_view text);
std::optional<RegexMatch> rx_first(const Regex& re, std::string_view text);
std::vector<RegexMatch> rx_all(const Regex& re, std::string_view text);
// Calls `visit` on each match of `rx_all` in turn without collecting them (a
// long line can hold tens of thousands), for a pattern that never matches
// empty text. False when the pattern gave up, after the matches before that
// point were visited. `start`, when given, moves each search from where the
// last match ended to where it may begin: past text where no match can start
// and past matches the caller has no use for, found without the pattern
// (npos when no match of use can follow).
bool rx_each(Rx id, std::string_view text, const std::function<void(const RegexMatch&)>& visit,
             const std::function<size_t(size_t)>& start = {});
inline bool rx_search(Rx id, std::string_view text) {
  return rx_search(rule_pattern(id), text);
}
inline std::optional<RegexMatch> rx_first(Rx id, std::string_view text) {
  return rx_first(rule_pattern(id), text);
}
inline std::vector<RegexMatch> rx_all(Rx id, std::string_view text) {
  return rx_all(rule_pattern(id), text);
}

}  // namespace tarnel::rules
