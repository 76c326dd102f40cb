// The pattern texts of the analysis rules. They are constants (three spliced
// with the month names, two with the currency codes) and always compile.
#include "rules/patterns.h"

#include <array>

#include "common/log.h"
#include "rules/lang.h"

namespace tarnel::rules {
namespace {

std::string splice(std::string_view tmpl, std::string_view list) {
  std::string out;
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl.compare(i, 2, "{}") == 0) {
      out.append(list);
      i += 2;
    } else if (tmpl.compare(i, 3, "{0}") == 0) {
      out.append(list);
      i += 3;
    } else {
      out += tmpl[i++];
    }
  }
  return out;
}

}  // namespace

const std::string& month_alternation() {
  static const std::string text = [] {
    std::string out;
    for (const MonthName& m : month_names()) {
      if (!out.empty()) out += '|';
      out += regex_escape(m.name);
    }
    return out;
  }();
  return text;
}

std::string pattern_text(Rx id) {
  switch (id) {
    case Rx::MonthYear:
      return splice(R"re((?i)\b({})\.?,?\s+(?:de\s+)?(\d{4})\b)re", month_alternation());
    case Rx::NumericDate:
      // The digits around a date are looked at, not taken: two dates a
      // blank apart ("01.03.2024 05.03.2024", a printed row of two columns)
      // are both found.
      // The year has four digits or two ("18.10.14", receipts print them).
      return R"re((?<!\d)((\d{1,2})[-/.](\d{1,2})[-/.](\d{4}|\d{2}))(?!\d))re";
    case Rx::DayMonthYear:
      return splice(
          R"re((?i)\b(\d{1,2})(?:st|nd|rd|th|er|º|\.)?\s+(?:de\s+)?({})\.?,?\s+(?:de\s+)?(\d{4})\b)re",
          month_alternation());
    case Rx::MonthDayYear:
      return splice(R"re((?i)\b({})\.?\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(\d{4})\b)re", month_alternation());
    case Rx::CjkYearMonth:
      return R"re((?:^|\D)((\d{4})\s*[年년]\s*(\d{1,2})\s*[月월]))re";
    case Rx::CjkDate:
      return R"re((?:^|\D)((\d{4})\s*[年년]\s*(\d{1,2})\s*[月월]\s*(\d{1,2})\s*[日일]))re";
    case Rx::YmdDate:
      return R"re((?<!\d)((\d{4})[-/.](\d{1,2})[-/.](\d{1,2}))(?!\d))re";
    case Rx::TaxYear:
      return R"re((?i)\b(?:tax year|taxation year|for the year(?: ending)?)\s*:?\s*(?:[a-z]+\s+\d{1,2},?\s+)?(\d{4})\b)re";
    case Rx::InvoiceDated:
      // German writes the kind of invoice before its word, in one word
      // ("Handelsrechnung", "Schlussrechnung"); a calculation, a set-off or
      // a statement of costs ends in the same letters (the date rule's
      // kNotThings, and "Abrechnung") and is no invoice.
      return R"re((?i)(?:\b(?:facture|invoice|factura|fatura|fattura|factuur)|\b\w*(?<!be|ver|an|auf|um|zu|hoch|ab)rechnung)\b[^\n]{0,40}?\b(?:du|dated|vom|del|van|of|from|on|von|de|dal)\s)re";
    case Rx::Amount:
      return splice(
          R"re((?i)(?:\b({})\s*)?(us\$|c\$|a\$|r\$|hk\$|nt\$|[$€£¥₩])?\s?(\d{1,3}(?:[.,\x{a0}\x{202f} '’]\d{3})+(?:[.,]\d{2})?|\d+(?:[.,]\d{2})?)(?:\s*(円|元|원|€|kr|{0}))?)re",
          CURRENCY_CODES);
    case Rx::CurrencyCode:
      return splice(R"re(\b({})\b)re", CURRENCY_CODES);
    case Rx::DocumentNumber:
      return R"re((?i)\b(invoice|inv|receipt|order|confirmation|reference|ref|bill|transaction|quote|quotation|estimate)\s*(?:number|no\.?|num|#|id)\s*[:#.]?\s*([A-Z0-9][A-Z0-9\-_/]{1,30}))re";
    case Rx::AccountEnding:
      return R"re((?:\b(?:account|acct|card)(?:\s+(?:number|no\.?|nbr|#))?(?:\s+ending(?:\s+in)?)?|\bending\s+in|num[ée]ro de compte|n[°o] de compte|n[úu]mero de (?:cuenta|tarjeta)|kontonummer|kartennummer)\s*[:#]?\s*([0-9x*•·][0-9x*•· \-]{2,40}))re";
    case Rx::PartyLabelLine:
      return R"re((?i)^\s*(buyers?|buyer\(s\)|purchasers?|purchaser\(s\)|co-buyer|sellers?|seller\(s\)|vendors|vendor\(s\)|landlords?|lessor|tenants?|lessee|clients?|client name|customer|customer name)\s*[:\-]\s*(.*)$)re";
    case Rx::BetweenParties:
      return R"re((?i)(?:\bbetween|\band|,)\s+(.{2,80}?)\s*\(\s*(?:the\s+|hereinafter\s+(?:called\s+)?(?:the\s+)?)?[")re"
             R"re(“”']?\s*(buyers?|purchasers?|sellers?|vendors?|landlords?|tenants?|clients?)\s*[")re"
             R"re(“”']?\s*\))re";
    case Rx::StreetAddress:
      return R"re((?i)\b(\d{1,6}[a-z]?(?:-\d{1,6})?)\s+((?:[a-z0-9][a-z0-9'.-]*\s+){1,4}?)(street|st|avenue|ave|road|rd|drive|dr|boulevard|blvd|lane|ln|court|ct|crescent|cres|way|place|pl|terrace|ter|trail|trl|parkway|pkwy|circle|cir|highway|hwy|square|sq|close|grove|gate|heights|hts)\b\.?(?:,?\s*(?:unit|suite|apt\.?|apartment|#)\s*([a-z0-9-]{1,6}))?)re";
    case Rx::MlsNumber:
      return R"re((?i)\bMLS\s*®?\s*(?:#|no\.?|number|id)?\s*[:#]?\s*([A-Z]{0,2}\d{5,10})\b)re";
    case Rx::VinLabel:
      return R"re((?i)\bVIN\s*(?:#|no\.?|number)?\s*[:#]?\s*([A-HJ-NPR-Z0-9]{17})\b)re";
    case Rx::Vin:
      return R"re(\b[A-HJ-NPR-Z0-9]{17}\b)re";
    case Rx::Vehicle:
      return R"re((?i)^\s*vehicle(?:\s+description)?\s*[:\-]\s*((?:19|20)\d{2}\s+[A-Za-z][A-Za-z0-9-]*(?:\s+[A-Za-z0-9-]+){0,3}))re";
    case Rx::VehicleYear:
      return R"re((?i)\byear\s*[:\-]\s*((?:19|20)\d{2})\b)re";
    case Rx::VehicleMake:
      return R"re((?i)\bmake\s*[:\-]\s*([A-Za-z][A-Za-z-]{1,20}))re";
    case Rx::VehicleModel:
      return R"re((?i)\bmodel\s*[:\-]\s*(.+)$)re";
    case Rx::StockNumber:
      return R"re((?i)\bstock\s*(?:#|no\.?|number)\s*[:#]?\s*([A-Z0-9][A-Z0-9-]{1,14})\b)re";
    case Rx::SenderLine:
      return R"re(^\s*([^\d|•·–—-]{2,60}?)\s+[-–—|•·]\s+[^|•·–—]*\d[^|•·–—]*?\s+[-–—|•·]\s+.*\d{4,5})re";
    case Rx::PostalCode:
      return "(?x)\n"
             R"re(  \b[A-Z]\d[A-Z]\s?\d[A-Z]\d\b                # Canada)re"
             "\n"
             R"re(| \b[A-Z]{2}\s+\d{5}(?:-\d{4})?\b             # US state and ZIP)re"
             "\n"
             R"re(| \b[A-Z]{1,2}\d[A-Z\d]?\s\d[A-Z]{2}\b         # United Kingdom)re"
             "\n"
             R"re(| \b\d{4}\s?[A-Z]{2}\s+\p{Lu}                  # Netherlands)re"
             "\n"
             R"re(| (?:\b[A-Z]-)?\b\d{4,5}\s+\p{Lu}\p{L}         # four or five digits and a town)re"
             "\n";
    case Rx::CompanySuffix:
      // Two classes of legal forms. Those that are no word of any language
      // match in any case ("GmbH", "GMBH", "Ltd", "S.p.A."). The short ones
      // that are also words ("as", "ab", "sa", "oy", "spa", "kg") match
      // only as their countries write them: in capitals, or in the mixed
      // case of their own spelling ("Oy", "SpA", "Srl", "e.K.", "Co.").
      return "^(.{2,60}?),?\\s+("
             R"re((?i:inc\.?|incorporated|ltd\.?|limited|llc|l\.l\.c\.|corp\.?|corporation|gmbh|plc|)re"
             R"re(pvt\.? ltd\.?|private limited|pty\.? ltd\.?|s\.a\.|s\.a\.s\.|sarl|eurl|s\.l\.|s\.p\.a\.|)re"
             R"re(s\.r\.l\.|b\.v\.|n\.v\.|ltda\.?|lda\.?|a/s))re"
             R"re(|AG|KG|OHG|UG|e\.K\.|Co\.|CO\.|SA|SAS|SL|SPA|SpA|SRL|Srl|BV|NV|OY|Oy|OYJ|Oyj|AB|AS|ASA|ApS|APS)$)re";
    case Rx::YourBill:
      return R"re((?i)^\s*your\s+(.{2,40}?)\s+(bill|statement|invoice)\b)re";
    case Rx::TradeName:
      return R"re((?i)\b([\p{L}][\p{L}\d&.' -]{1,40}?)\s+is a trade ?name of\b)re";
    case Rx::AccountHolder:
      return R"re((?i)\b(?:titulaire du compte|account holder|account name|kontoinhaber|rekeninghouder|t\.n\.v\.|titular de la cuenta|beneficiary|bénéficiaire)\s*:?\s*([^\n,;|–—]{2,60}?)\s*(?:$|[-–—,;|]|\biban\b))re";
    case Rx::SoldBy:
      return R"re((?i)\b(?:sold by|vendu par|verkauft von|verkocht door|vendido por)\s+(.{2,60}?)\s*\.?$)re";
    case Rx::Employer:
      return R"re((?i)^\s*(employer|company|arbeitgeber|employeur|empresa|empregador|datore di lavoro)(?:\s+name)?\s*:\s*(.{2,60}?)\s*$)re";
    case Rx::PayrollRegister:
      return R"re(\bpayroll (register|summary|report|journal)\b)re";
    case Rx::AgreementTitle:
      return R"re((?i)^([a-z][a-z ]{1,40}?)\s+(agreement|contract)$)re";
    case Rx::IsoDateLine:
      return R"re(^\d{4}-\d{1,2}-\d{1,2}$)re";
    case Rx::Count:
      break;
  }
  return {};
}

const Regex& rule_pattern(Rx id) {
  static const std::vector<Regex> patterns = [] {
    std::vector<Regex> out;
    for (int i = 0; i < static_cast<int>(Rx::Count); ++i) {
      auto r = Regex::compile(pattern_text(static_cast<Rx>(i)));
      // The texts are constants: a failure here is a programming error.
      if (!r.ok())
        throw Panic(
            log::panic_text("rule pattern {} does not compile: {}", i, log::error_text(r.error().message())));
      out.push_back(std::move(r).value());
    }
    return out;
  }();
  return patterns[static_cast<size_t>(id)];
}

namespace {
void warn_gave_up(const Regex& re, const AppError& error) {
  log::get("tarnel_lib::rules")->warn("pattern {:.60} skipped a line: {}", re.pattern(), error);
}
}  // namespace

bool rx_search(const Regex& re, std::string_view text) {
  auto r = re.is_match(Utf8View::trusted(text));
  if (!r.ok()) {
    warn_gave_up(re, r.error());
    return false;
  }
  return *r;
}

std::optional<RegexMatch> rx_first(const Regex& re, std::string_view text) {
  auto r = re.find(Utf8View::trusted(text));
  if (!r.ok()) {
    warn_gave_up(re, r.error());
    return std::nullopt;
  }
  return std::move(*r);
}

std::vector<RegexMatch> rx_all(const Regex& re, std::string_view text) {
  auto r = re.find_all(Utf8View::trusted(text));
  if (!r.ok()) {
    warn_gave_up(re, r.error());
    return {};
  }
  return std::move(*r);
}

bool rx_each(Rx id, std::string_view text, const std::function<void(const RegexMatch&)>& visit,
             const std::function<size_t(size_t)>& start) {
  const Regex& re = rule_pattern(id);
  const Utf8View view = Utf8View::trusted(text);
  size_t pos = 0;
  while (pos <= text.size()) {
    if (start && (pos = start(pos)) == std::string_view::npos) break;
    auto r = re.find(view, pos);
    if (!r.ok()) {
      warn_gave_up(re, r.error());
      return false;
    }
    if (!*r) break;
    const RegexMatch& m = **r;
    visit(m);
    // Only for patterns that never match empty text: each search resumes
    // where the last match ended, as find_all's does.
    if (m.end() == m.start())
      throw Panic(log::panic_text("rx_each on a pattern that matched empty text: {}", re.pattern()));
    pos = m.end();
  }
  return true;
}

}  // namespace tarnel::rules
