/*
 * Pins down how dates are read from a line and how one of them becomes the document's date. The
 * scan tests turn a result into one string of dates and byte positions, so a row compares the
 * whole list in order. The decision tests go through run(), which prepares the lower-cased lines
 * and returns date, reasons, concerns and confidence change together. Expected values for long
 * lines come from scans of their short pieces, and the year limit is worked out from the clock.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "rules/dates.h"

namespace tarnel::rules {
namespace {

using store::DocDate;

// Gives a string such as "2024-02-01@0 2024-04-03@13", or an empty one without dates. The position
// is a byte offset: in "発行日 2024年3月5日" three characters of three bytes and a blank put the date at
// 10.
std::string texts(const DateScan& s) {
  std::string out;
  for (const auto& d : s.dates)
    out += (out.empty() ? "" : " ") + date_text(d.date) + "@" + std::to_string(d.position);
  return out;
}

// Local time matters here, since around New Year UTC can be in another year. tm_year counts from
// 1900, so 124 means 2024.
int this_year() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t.tm_year + 1900;
}

// A date with two readings gives no date and sets the flag. A figure over 12 can only be the day,
// so 03/14/2026 reads the same under both settings, and 05/05/2026 is one date either way.
// Impossible days and years out of range, such as 1989, give neither date nor flag.
TEST(ScanDates, Forms) {
  struct Case {
    const char* line;
    // False leaves the order open and does not mean month first: 03/04/2026 then stays unread,
    // while true makes it 2026-04-03.
    bool day_first;
    const char* dates;
    bool ambiguous;
  } cases[] = {
      {"Invoice 2024-03-05", false, "2024-03-05@8", false},
      {"2023-02-29", false, "", false},  // no such day; claimed, so nothing else reads it
      {"2024-02-29", false, "2024-02-29@0", false},
      {"1989-12-31", false, "", false},
      {"03/04/2026", false, "", true},
      {"03/14/2026", false, "2026-03-14@0", false},
      {"14/03/2026", false, "2026-03-14@0", false},
      {"05/05/2026", false, "2026-05-05@0", false},
      {"03/04/2026", true, "2026-04-03@0", false},
      {"03/14/2026", true, "2026-03-14@0", false},
      {"1 March 2024", false, "2024-03-01@0", false},
      {"1st March 2024", false, "2024-03-01@0", false},
      {"le 1er mars 2024", true, "2024-03-01@3", false},
      {"5 de marzo de 2024", true, "2024-03-05@0", false},
      {"March 5th, 2024", false, "2024-03-05@0", false},
      {"Sept. 5, 2024", false, "2024-09-05@0", false},
      {"März 2024", true, "2024-03@0", false},
      {"mars 2024", true, "2024-03@0", false},
      {"2024年3月", false, "2024-03@0", false},
      {"2024년 3월 5일", false, "2024-03-05@0", false},
      {"発行日 2024年3月5日", false, "2024-03-05@10", false},  // one full date, no extra year-month
      {"01/02/2024 - 03/04/2024", true, "2024-02-01@0 2024-04-03@13", false},
      {"01/02/2024-03/04/2024", true, "2024-03-04@6", false},
      // Two dates a blank apart, as a printed row of two columns reads.
      {"01.03.2024 05.03.2024", true, "2024-03-01@0 2024-03-05@11", false},
      {"2024-03-01 2024-03-05", false, "2024-03-01@0 2024-03-05@11", false},
      // The value of a bank-details label is that label's, in any case and
      // after a number mark; a date label's stays a date.
      {"Sort code: 20-12-19", true, "", false},
      {"SORT CODE NO. 03/04/26", false, "", false},
      {"Konto-Nr.: 12.03.24", true, "", false},
      {"口座番号 20-12-19", false, "", false},
      {"Date: 20-12-19", true, "2019-12-20@6", false},
      {"Resort code 20-12-19", true, "2019-12-20@12", false},
      {"Blorp 5, 2024", false, "", false},
      {"", false, "", false},
      {"no digits here", false, "", false},
      {"٢٠٢٤-03-05", false, "", false},  // Arabic-Indic year: matched by \d, does not parse
  };
  // With blanks around the dash, 01/02/2024 - 03/04/2024 gives two day-first dates. Without them
  // the year-first form takes 2024-03/04 at byte 6, which overlaps both and leaves 2024-03-04
  // alone. Bank labels must start at a word: "Sort code" suppresses 20-12-19, but after "Resort
  // code" it reads as 2019-12-20.
  for (const auto& c : cases) {
    DateScan s = scan_dates(c.line, c.day_first);
    EXPECT_EQ(texts(s), c.dates) << c.line;
    EXPECT_EQ(s.ambiguous, c.ambiguous) << c.line;
  }
}

// A long line is first checked for a month name and a year sign before the
// patterns that need them run over it: whatever it holds, it gives what its
// pieces give one by one, a date in any case or form among words that name
// no month.
TEST(ScanDates, LongLineGivesWhatItsPiecesGive) {
  // The last piece holds an amount and no date, so it must add nothing to the expected string.
  const std::string pieces[] = {
      "5 MARCH 2024", "März 2024",  "Sept. 5, 2024", "5 DÉC. 2024", "AOÛT 2024",  "de 5 de Junho de 2024",
      "2024年3月5日", "2024년 3월", "12.03.2024",    "2024-03-05",  "03/04/2026", "Coffee, Total, 12.50"};
  const std::string filler = "Coffee, tea; ";
  // A piece's scan counts from its own start; adding the bytes that stand before it gives the
  // place in the long line. Working on a copy leaves the scan itself unchanged.
  auto shifted = [](const DateScan& scan, size_t by) {
    DateScan out = scan;
    for (DateCandidate& d : out.dates) d.position += by;
    return out;
  };
  // Both settings are run because the flag differs: 03/04/2026 is ambiguous only when day_first is
  // false, and then makes the whole long line ambiguous.
  for (bool day_first : {false, true}) {
    SCOPED_TRACE(day_first ? "day first" : "month first");
    std::string all;
    std::string all_expected;
    bool all_ambiguous = false;
    while (all.size() < 20'000)
      for (const std::string& piece : pieces) {
        const DateScan one = scan_dates(piece, day_first);
        // all.size() is where this piece is about to start, so this must run before the piece is
        // appended below.
        const std::string t = texts(shifted(one, all.size()));
        // The blank goes only between two non-empty parts, as in texts(); a piece without dates
        // would otherwise leave a stray blank.
        all_expected += (all_expected.empty() || t.empty() ? "" : " ") + t;
        all_ambiguous = all_ambiguous || one.ambiguous;
        all += piece + "; " + filler;
      }
    const DateScan long_scan = scan_dates(all, day_first);
    EXPECT_EQ(texts(long_scan), all_expected);
    EXPECT_EQ(long_scan.ambiguous, all_ambiguous);
    // Thirteen bytes of filler at a time bring the lead to 4,004 bytes without a date or month
    // name, so the single piece at the end is all that can show the scan which patterns it needs.
    std::string lead;
    while (lead.size() < 4'000) lead += filler;
    for (const std::string& piece : pieces) {
      SCOPED_TRACE(piece);
      const DateScan one = scan_dates(piece, day_first);
      const DateScan in_long = scan_dates(lead + piece, day_first);
      EXPECT_EQ(texts(in_long), texts(shifted(one, lead.size())));
      EXPECT_EQ(in_long.ambiguous, one.ambiguous);
    }
  }
}

// The upper limit moves with the clock: if this year is 2030, 2031-01-15 is read and 2032-01-15 is
// not. Fixed years would make the test fail as time passes.
TEST(ScanDates, YearLimitFollowsTheLocalDate) {
  std::string next = std::to_string(this_year() + 1) + "-01-15";
  std::string after = std::to_string(this_year() + 2) + "-01-15";
  EXPECT_EQ(scan_dates(next, false).dates.size(), 1u);
  EXPECT_TRUE(scan_dates(after, false).dates.empty());
}

// The shapes of numeric dates a line holds, whose figures are never an
// amount: whole runs of digits only, leftmost first, valid dates or not,
// the same whether the line is scanned by hand (ASCII digits) or by the
// patterns (a digit of another script in the line).
TEST(NumericDateSpans, WholeRunsLeftmostFirst) {
  using Spans = std::vector<std::pair<size_t, size_t>>;
  // Spans are byte offsets with the end exclusive: in "Total 12,50 € am 03.10.2018" the euro sign
  // takes three bytes, so the date runs from 19 to 29. Arabic-Indic digits take two bytes each,
  // which makes the ten characters of ٠٣.١٠.٢٠١٨ eighteen bytes long.
  const struct {
    std::string line;
    Spans spans;
  } cases[] = {
      {"Der Rechnungsbetrag wurde bereits beglichen.    03.10.2018", {{48, 58}}},
      {"paid 5/3/2024 and 2024-03-05, due 31.12.2024", {{5, 13}, {18, 28}, {34, 44}}},
      {"01.03.2024 05.03.2024", {{0, 10}, {11, 21}}},
      {"no dates: 123.10.2018 12.03.20245 2024-03-123 12.345.2024 1.2", {}},
      {"1.2.3.2024 then 2024.3.5", {{2, 10}, {16, 24}}},
      {"99.99.9999 is a date's shape", {{0, 10}}},
      {"Total 12,50 € am 03.10.2018", {{19, 29}}},
      {"x٣ 03.10.2018", {{4, 14}}},
      {"٠٣.١٠.٢٠١٨ ١٢٫٥٠", {{0, 18}}},
      {"", {}},
  };
  // In 1.2.3.2024 no date shape starts at byte 0, so the span begins at byte 2 with 2.3.2024. The
  // calendar is not consulted, so 99.99.9999 counts, while 12.03.20245 does not because its year
  // would cut a run of digits.
  for (const auto& c : cases) EXPECT_EQ(numeric_date_spans(c.line), c.spans) << c.line;
}

// Case and a missing accent do not matter and short forms count, but there is no guessing at
// misspellings: "févier", one letter short, gives no month.
TEST(ScanDates, MonthNumber) {
  EXPECT_EQ(month_number("Février"), 2u);
  EXPECT_EQ(month_number("fevrier"), 2u);
  EXPECT_EQ(month_number("AOÛT"), 8u);
  EXPECT_EQ(month_number("sept"), 9u);
  EXPECT_EQ(month_number("févier"), std::nullopt);
}

struct DateOutcome {
  std::optional<DocDate> date;
  std::vector<std::string> reasons, concerns;
  float delta;
};

// Lower-casing goes byte by byte and in the default C locale changes ASCII letters alone, so both
// versions of a line keep the same length and a byte position means the same in each. The
// confidence starts at zero, so the delta returned is exactly what extract_dates added or took
// away.
DateOutcome run(std::optional<DocKind> kind, std::vector<std::string> lines, bool day_first = false) {
  std::vector<std::string> lower;
  for (auto& l : lines) {
    std::string s = l;
    // The cast is needed because std::tolower is undefined for negative values, which bytes of
    // UTF-8 letters become where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lower.push_back(s);
  }
  DocAnalysis a;
  float conf = 0.0f;
  extract_dates(kind, lines, lower, day_first, a, conf);
  return {a.fields.date, a.reasons, a.concerns, conf};
}

// Leaving out d gives a date known to the month, as statement periods come out. A year alone has
// to be spelled as DocDate, since m is required here.
DocDate ymd(int y, uint32_t m, std::optional<uint32_t> d = std::nullopt) {
  return {y, m, d};
}

// A stronger label settles the matter even when it fails: two different invoice dates give a
// conflict and no date, though a plain "Date:" stands below. The same date written twice is no
// conflict. A label with no date on its line looks further down, passing over a line with a label
// of its own, and with two labels above two dates the first label takes the first date.
TEST(ExtractDates, Decisions) {
  const auto none = std::optional<DocKind>();
  struct Case {
    const char* name;
    // The kind decides which labels win. A statement wants a period, reports only its month and
    // without one gets no date, even if a single date could be read. A pay stub puts the pay date
    // above the period end. A tax document takes the tax year, but "Tax year 1985" is out of range
    // and sends the choice on to "Date:", without trying the 2023 on the next line.
    std::optional<DocKind> kind;
    std::vector<std::string> lines;
    bool day_first;
    std::optional<DocDate> date;
    // Compared word for word and in order. In this table a found date brings one reason and no
    // concern, and a missing date brings no reason.
    std::vector<std::string> reasons, concerns;
    // 0.25 goes with a label that fits the kind or a tax year, 0.2 with a bare "Date", 0.1 with
    // the only date in the document, and a conflict costs 0.1. "Date of pay" on a pay stub earns
    // the full 0.25, although its reason still says “Date”.
    float delta;
  } cases[] = {
      {"period end, month only",
       DocKind::CardStatement,
       {"Statement period 01/01/2024 - 01/31/2024"},
       false,
       ymd(2024, 1),
       {"Date 2024-01 from “Statement Period”"},
       {},
       0.25f},
      {"issue date beats due date",
       DocKind::Invoice,
       {"Invoice date: 2024-03-05", "Due date: 2024-04-04"},
       false,
       ymd(2024, 3, 5),
       {"Date 2024-03-05 from “Invoice Date”"},
       {},
       0.25f},
      {"conflict",
       DocKind::Invoice,
       {"Invoice date 2024-03-05", "Invoice date 2024-03-06", "Date: 2024-01-01"},
       false,
       std::nullopt,
       {},
       {"Conflicting dates for “Invoice Date”; date left out."},
       -0.1f},
      {"same date twice",
       DocKind::Invoice,
       {"Invoice date 2024-03-05", "Invoice date: 5 March 2024"},
       false,
       ymd(2024, 3, 5),
       {"Date 2024-03-05 from “Invoice Date”"},
       {},
       0.25f},
      {"date on the next line",
       DocKind::Invoice,
       {"Invoice date", "2024-03-05"},
       false,
       ymd(2024, 3, 5),
       {"Date 2024-03-05 from “Invoice Date”"},
       {},
       0.25f},
      {"labelled next line passed over",
       DocKind::Invoice,
       {"Invoice date", "Due date 2024-04-04", "2024-03-05"},
       false,
       ymd(2024, 3, 5),
       {"Date 2024-03-05 from “Invoice Date”"},
       {},
       0.25f},
      {"two labels, two dates below",
       DocKind::Invoice,
       {"Invoice date Due date", "2024-03-05 2024-04-04"},
       false,
       ymd(2024, 3, 5),
       {"Date 2024-03-05 from “Invoice Date”"},
       {},
       0.25f},
      {"invoice dated",
       DocKind::Invoice,
       {"INVOICE No. 123 DATED 5 March 2024"},
       false,
       ymd(2024, 3, 5),
       {"Date 2024-03-05 from “Invoice Date”"},
       {},
       0.25f},
      {"tax year",
       DocKind::TaxDocument,
       {"Tax year 2023", "Date: 2024-02-01"},
       false,
       DocDate{2023, {}, {}},
       {"Tax year 2023"},
       {},
       0.25f},
      {"tax year out of range",
       DocKind::TaxDocument,
       {"Tax year 1985", "Tax year 2023", "Date: 2024-02-01"},
       false,
       ymd(2024, 2, 1),
       {"Date 2024-02-01 from “Date”"},
       {},
       0.2f},
      {"only date",
       none,
       {"Thanks for 5 March 2024", "see 5 March 2024"},
       false,
       ymd(2024, 3, 5),
       {"Date 2024-03-05 is the only date in the document"},
       {},
       0.1f},
      {"several dates",
       none,
       {"on 2024-03-05", "and 2024-03-06"},
       false,
       std::nullopt,
       {},
       {"Several dates and none clearly labeled; date left out."},
       0.0f},
      {"due date excluded",
       DocKind::Invoice,
       {"Due date 2024-04-04", "Shipped 2024-03-02"},
       false,
       ymd(2024, 3, 2),
       {"Date 2024-03-02 is the only date in the document"},
       {},
       0.1f},
      {"two-way date",
       none,
       {"Paid 03/04/2026"},
       false,
       std::nullopt,
       {},
       {"A date like 03/04/2026 could be read two ways; it was not used."},
       0.0f},
      {"day-first reads it",
       none,
       {"Payé le 03/04/2026"},
       true,
       ymd(2026, 4, 3),
       {"Date 2026-04-03 is the only date in the document"},
       {},
       0.1f},
      {"statement without period",
       DocKind::BankStatement,
       {"Printed 2024-03-05", "ref 03/04/2026"},
       false,
       std::nullopt,
       {},
       {"No statement period found; date left out.",
        "A date like 03/04/2026 could be read two ways; it was not used."},
       0.0f},
      {"pay date first",
       DocKind::PayStub,
       {"Pay date 2024-03-15", "Period ending 2024-03-10"},
       false,
       ymd(2024, 3, 15),
       {"Date 2024-03-15 from “Pay Date”"},
       {},
       0.25f},
      {"period days in one month",
       DocKind::BankStatement,
       {"Statement period 2024-03-01 to 2024-03-31", "Billing period: 2024-03-30"},
       false,
       ymd(2024, 3),
       {"Date 2024-03 from “Statement Period”"},
       {},
       0.25f},
      {"a qualifier naming the document's own date keeps the bare label",
       DocKind::Receipt,
       {"Date of payment: 2024-03-05"},
       false,
       ymd(2024, 3, 5),
       {"Date 2024-03-05 from “Date”"},
       {},
       0.2f},
      {"qualified bare label with its date on the next line",
       DocKind::Invoice,
       {"Date of the invoice", "2024-03-05"},
       false,
       ymd(2024, 3, 5),
       {"Date 2024-03-05 from “Date”"},
       {},
       0.2f},
      {"a due qualifier makes a due date",
       DocKind::Invoice,
       {"Datum der Fälligkeit 04.04.2024", "Versand 02.03.2024"},
       true,
       ymd(2024, 3, 2),
       {"Date 2024-03-02 is the only date in the document"},
       {},
       0.1f},
      {"a pay qualifier makes a pay date",
       DocKind::PayStub,
       {"Date of pay 2024-03-15", "Issue date 2024-03-10"},
       false,
       ymd(2024, 3, 15),
       {"Date 2024-03-15 from “Date”"},
       {},
       0.25f},
      {"no date at all", none, {"nothing here"}, false, std::nullopt, {}, {}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DateOutcome o = run(c.kind, c.lines, c.day_first);
    // A due date is neither taken nor counted: with 2024-04-04 due and 2024-03-02 shipped, the
    // second still passes as the only date. Repeats of one date count once.
    EXPECT_EQ(o.date, c.date);
    EXPECT_EQ(o.reasons, c.reasons);
    EXPECT_EQ(o.concerns, c.concerns);
    EXPECT_FLOAT_EQ(o.delta, c.delta);
  }
}

// The date after the naming of another document is that document's: never
// the invoice's own date, nor its only date. Reference words that are never
// ordinary words make a reference whatever follows; the others only before a
// document word, which in German and Dutch may end a compound.
TEST(ExtractDates, ReferencedDocuments) {
  struct Case {
    const char* line;
    bool day_first;
    // Where this is empty the line still holds a readable date, dropped because of the words
    // before it. After "gemäß § 3 Wartungsvertrag" the date is the contract's, after "gemäß § 14
    // UStG" it stays the invoice's.
    std::optional<DocDate> date;
  } cases[] = {
      // A compound ending in a document word after an ambiguous word.
      {"Rechnung zur Nebenkostenabrechnung vom 21.11.2011", true, std::nullopt},
      {"Rechnung zum Wartungsvertrag vom 01.02.2017", true, std::nullopt},
      {"Rechnung aus Sammelbestellung vom 02.02.2018", true, std::nullopt},
      {"Rechnung zu Kundenauftrag 4711 vom 02.02.2018", true, std::nullopt},
      {"Rechnung zum Rahmenangebot vom 02.02.2018", true, std::nullopt},
      {"Factuur per inkoopbestelling van 02.02.2018", true, std::nullopt},
      {"Factuur per huurovereenkomst van 01.01.2018", true, std::nullopt},
      // A reference word, whatever follows it.
      {"Rechnung gemäß Betriebskostenrechnung vom 21.11.2011.", true, std::nullopt},
      {"Rechnung laut Aufmaß vom 02.02.2018", true, std::nullopt},
      {"Rechnung bezüglich Ihres Schreibens vom 02.02.2018", true, std::nullopt},
      {"Invoice as per your letter dated 3 March 2024", false, std::nullopt},
      {"Invoice according to the terms dated 3 March 2024", false, std::nullopt},
      {"Invoice with reference to your request dated 3 March 2024", false, std::nullopt},
      {"Facture conformément à nos conditions du 5 mars 2024", true, std::nullopt},
      {"Factura de acuerdo con lo convenido del 05/03/2024", true, std::nullopt},
      {"Fattura come da vostra richiesta del 05/03/2024", true, std::nullopt},
      {"Factuur volgens afspraak van 02.02.2018", true, std::nullopt},
      // A section of a law is no document; one of a contract still is.
      {"Rechnung gemäß § 3 Wartungsvertrag vom 01.02.2017", true, std::nullopt},
      // The invoice's own date: an ambiguous word as an ordinary word, a
      // compound that ends in no document word, and the English words, which
      // name a document only at the start of a word.
      {"Rechnung zu Ihrem Vortrag vom 12.04.2021", true, ymd(2021, 4, 12)},
      {"Rechnung Nr. 4711 vom 12.04.2021", true, ymd(2021, 4, 12)},
      {"Fattura secondo acconto del 05/03/2024", true, ymd(2024, 3, 5)},
      {"Factuur per maand van 02.02.2018", true, ymd(2018, 2, 2)},
      {"Invoice re recorder repair dated 5 March 2024", false, ymd(2024, 3, 5)},
      {"Rechnung gemäß § 14 UStG vom 05.03.2018", true, ymd(2018, 3, 5)},
      {"Rechnung lt. §14 UStG vom 05.03.2018", true, ymd(2018, 3, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    DateOutcome o = run(DocKind::Invoice, {c.line}, c.day_first);
    EXPECT_EQ(o.date, c.date);
    // The wording shows which route found the date: an invoice word followed by "vom", "del",
    // "van" or "dated" reports “Invoice Date” in English whatever the language, while the fallback
    // would call it the only date.
    if (c.date)
      EXPECT_EQ(o.reasons, std::vector<std::string>{"Date " + date_text(*c.date) + " from “Invoice Date”"});
    else
      EXPECT_EQ(o.reasons, std::vector<std::string>{});
  }
}

// The reason names the label as found on the page, each word capitalised and the colon dropped,
// even the full-width one after 开票日期. Scripts without capitals come through unchanged.
TEST(ExtractDates, LanguagesLabels) {
  struct Case {
    std::vector<std::string> lines;
    bool day_first;
    DocDate date;
    const char* reason;
  } cases[] = {
      {{"date de facture : 05/03/2024"}, true, ymd(2024, 3, 5), "Date 2024-03-05 from “Date De Facture”"},
      {{"fecha de emisión: 5 de marzo de 2024"},
       true,
       ymd(2024, 3, 5),
       "Date 2024-03-05 from “Fecha De Emisión”"},
      {{"rechnungsdatum: 05.03.2024"}, true, ymd(2024, 3, 5), "Date 2024-03-05 from “Rechnungsdatum”"},
      {{"data de emissão 05/03/2024"}, true, ymd(2024, 3, 5), "Date 2024-03-05 from “Data De Emissão”"},
      {{"data fattura 5 marzo 2024"}, true, ymd(2024, 3, 5), "Date 2024-03-05 from “Data Fattura”"},
      {{"开票日期：2024年3月5日"}, false, ymd(2024, 3, 5), "Date 2024-03-05 from “开票日期”"},
      {{"發票日期 2024年3月5日"}, false, ymd(2024, 3, 5), "Date 2024-03-05 from “發票日期”"},
      {{"請求日 2024年3月5日"}, false, ymd(2024, 3, 5), "Date 2024-03-05 from “請求日”"},
      {{"발행일 2024년 3월 5일"}, false, ymd(2024, 3, 5), "Date 2024-03-05 from “발행일”"},
  };
  for (const auto& c : cases) {
    DateOutcome o = run(DocKind::Invoice, c.lines, c.day_first);
    EXPECT_EQ(o.date, c.date) << c.lines[0];
    EXPECT_EQ(o.reasons, std::vector<std::string>{c.reason}) << c.lines[0];
  }
}

}  // namespace
}  // namespace tarnel::rules
