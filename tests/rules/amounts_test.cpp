/*
 * Checks how money amounts, document numbers and account endings are read from the lines of a
 * document. The tests go from the parsing of one matched figure, through the search for totals, to
 * the steps that fill a DocAnalysis. Each step test starts from an empty analysis and compares the
 * fields with the reasons recorded for them; the amount and document number steps also add to a
 * confidence value that starts at zero, so its final value is the change the step made.
 */
#include <gtest/gtest.h>

#include "common/unicode.h"
#include "rules/amounts.h"
#include "rules/patterns.h"

namespace tarnel::rules {
namespace {

// Lower-cases line by line, so the number and order of lines stay as they were. The amount and
// account steps get their lines in this form.
std::vector<std::string> lowered(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(unicode::to_lower(l));
  return out;
}

TEST(ParseAmount, ValuesAndCurrencies) {
  struct Case {
    const char* text;
    // An empty amount marks a figure that the pattern matches but parse_amount() refuses, such as
    // "$1,234" or "12.5". Accepted values lose their grouping and get a dot for decimals:
    // "1.234,56 €" becomes 1234.56 EUR. Signs shared by several currencies, such as "$", "¥" and
    // "kr", leave the currency empty.
    std::optional<Amount> amount;
  } cases[] = {
      {"$1,234.56", Amount{"1234.56", std::nullopt}},
      {"USD 1,234.56", Amount{"1234.56", "USD"}},
      {"1,234.56 usd", Amount{"1234.56", "USD"}},
      {"1.234,56 €", Amount{"1234.56", "EUR"}},
      {"1\u00a0234,56 EUR", Amount{"1234.56", "EUR"}},
      {"1\u202f234,56 EUR", Amount{"1234.56", "EUR"}},
      {"RMB 88.00", Amount{"88.00", "CNY"}},
      {"HK$ 99.90", Amount{"99.90", "HKD"}},
      {"£12.50", Amount{"12.50", "GBP"}},
      {"¥12,000", Amount{"12000", std::nullopt}},
      {"12,000円", Amount{"12000", "JPY"}},
      {"₩50,000", Amount{"50000", "KRW"}},
      {"JPY 5000", Amount{"5000", "JPY"}},
      {"100,50 kr", Amount{"100.50", std::nullopt}},
      {"100 kr", std::nullopt},
      {"$1,234", std::nullopt},
      {"1.234.567", std::nullopt},
      {"0.99", Amount{"0.99", std::nullopt}},
      {"12.5", std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = rx_first(Rx::Amount, c.text);
    // Refused figures must match as well, or the row would test the pattern and not the parser.
    ASSERT_TRUE(m.has_value()) << c.text;
    EXPECT_EQ(parse_amount(*m), c.amount) << c.text;
  }
}

TEST(ParseAmount, FirstAmountAfterAPosition) {
  // "................" puts the amount at byte 16 or 15 with a label ending at 20.
  EXPECT_EQ(first_amount_after("xxxxxxxxxxxxxxxx12.50 total", 20), (Amount{"12.50", std::nullopt}));
  // Both figures start before byte 20, so the end decides. This one fills bytes 15 to 19 and lies
  // wholly before the position; the one above reaches byte 20 and is taken.
  EXPECT_EQ(first_amount_after("xxxxxxxxxxxxxxx12.50 total", 20), std::nullopt);
  // A figure that cannot be parsed does not end the search: "$1,234" is passed over and 99.00 is
  // found.
  EXPECT_EQ(first_amount_after("Total $1,234 then 99.00", 0), (Amount{"99.00", std::nullopt}));
  EXPECT_EQ(digits_only("a1-2 3é4"), "1234");
}

struct AmountOutcome {
  std::optional<std::string> amount, currency;
  std::vector<std::string> reasons, concerns;
  float delta;
};

// Runs the amount step on lowered lines together with the original text. The text lets a code
// elsewhere in the document, as in "All prices in USD", settle what a bare "$" means.
AmountOutcome amount_of(const std::vector<std::string>& lines) {
  DocAnalysis a;
  float conf = 0.0f;
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  extract_amount(lowered(lines), text, a, conf);
  return {a.fields.amount, a.fields.currency, a.reasons, a.concerns, conf};
}

TEST(AmountStep, Totals) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    // Strict labels such as "Amount due" go before a plain "Total". A strict total of 0.00 still
    // blocks the fallback, so "Amount due: 0.00" above "Total 12.00" gives no amount.
    std::optional<std::string> amount, currency;
    std::vector<std::string> reasons, concerns;
    // The rows expect 0.15 when an amount is taken, even if its currency is left out, -0.25 when
    // totals conflict and 0 when none is found.
    float delta;
  } cases[] = {
      {"bare dollar",
       {"Amount due: $1,234.56"},
       "1234.56",
       std::nullopt,
       {"Amount 1234.56 from “Amount Due”"},
       {},
       0.15f},
      {"code elsewhere",
       {"Amount due: $1,234.56", "All prices in USD"},
       "1234.56",
       "USD",
       {"Amount 1234.56 USD from “Amount Due”"},
       {},
       0.15f},
      {"subtotal is no total",
       {"Subtotal 100.00", "Sub-total: 100.00", "Total 115.00"},
       "115.00",
       std::nullopt,
       {"Amount 115.00 from “Total”"},
       {},
       0.15f},
      {"strict before loose",
       {"Total HT 100,00 €", "Total TTC 120,00 €"},
       "120.00",
       "EUR",
       {"Amount 120.00 EUR from “Total Ttc”"},
       {},
       0.15f},
      {"amount on the next line",
       {"Amount due", "€ 45,90"},
       "45.90",
       "EUR",
       {"Amount 45.90 EUR from “Amount Due”"},
       {},
       0.15f},
      {"previous balance line",
       {"Previous balance 80.00 Amount due 45.00", "Total: 45.00"},
       "45.00",
       std::nullopt,
       {"Amount 45.00 from “Total”"},
       {},
       0.15f},
      {"conflicting",
       {"Amount due 99.50", "Total due 120.00"},
       std::nullopt,
       std::nullopt,
       {},
       {"Conflicting totals (120.00, 99.50); amount left out."},
       -0.25f},
      {"two currencies",
       {"Amount due USD 50.00", "Total due CAD 50.00"},
       "50.00",
       std::nullopt,
       {"Amount 50.00 from “Amount Due”"},
       {"The total is stated in more than one currency; currency left out."},
       0.15f},
      {"zero total only", {"Amount due: 0.00", "Total 12.00"}, std::nullopt, std::nullopt, {}, {}, 0.0f},
      {"total items is no total",
       {"Total items 3", "Total: 12.50"},
       "12.50",
       std::nullopt,
       {"Amount 12.50 from “Total”"},
       {},
       0.15f},
      {"CJK total word", {"合計 ¥3,300"}, "3300", std::nullopt, {"Amount 3300 from “合計”"}, {}, 0.15f},
      {"a line of labels, each with its amount",
       {[] {
         std::string line;
         // Joins 40 records into one line, with days kept within 1 to 28. Every label has the same
         // figure after it, so the many candidates agree and raise no conflict.
         for (int i = 1; i <= 40; ++i)
           line += "2024-03-" + std::to_string(i % 28 + 1) + ",coffee,total,12.50,";
         return line;
       }()},
       "12.50",
       std::nullopt,
       {"Amount 12.50 from “Total”"},
       {},
       0.15f},
      {"a negative figure after the label keeps the next line out",
       {"Total due -5.00", "45.00"},
       std::nullopt,
       std::nullopt,
       {},
       {},
       0.0f},
      {"a currency code and the figure in parentheses",
       {"Amount due (USD 120.00)"},
       "120.00",
       "USD",
       {"Amount 120.00 USD from “Amount Due”"},
       {},
       0.15f},
      {"German label",
       {"Gesamtbetrag: 1.190,00 EUR"},
       "1190.00",
       "EUR",
       {"Amount 1190.00 EUR from “Gesamtbetrag”"},
       {},
       0.15f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AmountOutcome o = amount_of(c.lines);
    EXPECT_EQ(o.amount, c.amount);
    EXPECT_EQ(o.currency, c.currency);
    EXPECT_EQ(o.reasons, c.reasons);
    EXPECT_EQ(o.concerns, c.concerns);
    EXPECT_FLOAT_EQ(o.delta, c.delta);
  }
}

// One long line of labels and figures in many forms, as a CSV with CR-only
// line ends gives: the candidates, strict and loose, are the ones the amount
// step found when its pattern was tried at every character of the line.
TEST(AmountStep, LongLineOfLabelsAndFigures) {
  const std::string pieces =
      "coffee and tea; total due: usd 1,234.56; total -5.00 then 7.00; amount due us$ 3.00; "
      "total: eur   12.50; total € 5,00; total\u00a0cz\u212a\u00a01\u00a0000,00; total ¥12,000; "
      "total (8.00) 9.00; grand total 12 000 ¥ 4.00; 합계 ₩12,000; total ht 3.00; total usd\t\t15.00; "
      "balance due hk$ 2.50, 2024-03-05, sub-total 6.00 total 1.234,50 eur; total cad us$ 4.50; "
      "total:1 234,56 eur; total:500 jpy; total #7'500.00 chf; total 3.x 4.00; total 8, 9.50; "
      "total:12.34eur; total:3,25 €; total:4.75.; ";
  // Whole copies are appended, so the counts below are multiples of the copies: 481 bytes a piece
  // take 42 copies to pass 20,000.
  std::string line;
  while (line.size() < 20'000) line += pieces;
  // Gives the number of candidates, then the distinct ones in order of first appearance, with "-"
  // for no currency. This pins both the count and the order without listing thousands of entries.
  auto summary = [](const std::vector<TotalCandidate>& candidates) {
    std::vector<std::string> distinct;
    for (const TotalCandidate& c : candidates) {
      std::string s = c.value + " " + c.label + " " + c.currency.value_or("-");
      if (std::find(distinct.begin(), distinct.end(), s) == distinct.end()) distinct.push_back(s);
    }
    std::string out = std::to_string(candidates.size());
    for (const std::string& s : distinct) out += " | " + s;
    return out;
  };
  const std::vector<std::string> lines = {line};
  // Four strict candidates in each of 42 copies make 168. They are not in text order: "total due"
  // opens the line but comes last here.
  EXPECT_EQ(summary(find_total_candidates(lines, true)),
            "168 | 2.50 balance due HKD | 4.00 grand total - | 3.00 amount due USD | 1234.56 total due USD");
  // The loose search finds 77 candidates per copy, 3234 in all. It also reads the strict phrase
  // "total due: usd 1,234.56", under the label "Total".
  EXPECT_EQ(
      summary(find_total_candidates(lines, false)),
      "3234 | 1234.56 Total USD | 7.00 Total - | 12.50 Total EUR | 5.00 Total EUR | 1000.00 Total CZ\u212a | "
      "12000 Total - | 9.00 Total - | 4.00 Total - | 15.00 Total USD | 1234.50 Total EUR | 4.50 Total CAD | "
      "1234.56 Total EUR | 500 Total JPY | 7500.00 Total CHF | 9.50 Total - | 12.34 Total EUR | 3.25 Total "
      "EUR | "
      "4.75 Total - | 12000 합계 KRW");
}

TEST(DocumentNumberStep, Numbers) {
  struct Case {
    std::vector<std::string> lines;
    // Decides whether quote or invoice labels count. "Quote #123" is passed over when false and
    // used when true, while with true "Invoice #123" gives way to the "Ref #" line.
    bool quote;
    // A candidate that is a date, like "2024-03-15", or has no digit, like "ABCD", is refused and
    // the search moves on to other labels. A trailing slash is cut off.
    std::optional<std::string> number;
    const char* reason;
  } cases[] = {
      {{"Invoice No: INV-2024-0042/"},
       false,
       "INV-2024-0042",
       "Document number INV-2024-0042 from “Invoice #”"},
      {{"Invoice # 2024-03-15", "Order number: A77"}, false, "A77", "Document number A77 from “Order #”"},
      {{"Quote #123", "Ref #Q-77"}, false, "Q-77", "Document number Q-77 from “Ref #”"},
      {{"Quote #123"}, true, "123", "Document number 123 from “Quote #”"},
      {{"Invoice #123", "Ref #Q-77"}, true, "Q-77", "Document number Q-77 from “Ref #”"},
      {{"Receipt number: ABCD"}, false, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    DocAnalysis a;
    float conf = 0.0f;
    extract_document_number(c.lines, false, c.quote, a, conf);
    EXPECT_EQ(a.fields.document_number, c.number) << c.lines[0];
    if (c.number) {
      EXPECT_EQ(a.reasons, std::vector<std::string>{c.reason});
      EXPECT_FLOAT_EQ(conf, 0.05f);
    } else {
      // Finding nothing must leave no trace, neither a reason nor a change of confidence.
      EXPECT_TRUE(a.reasons.empty());
      EXPECT_EQ(conf, 0.0f);
    }
  }
}

TEST(AccountEndingStep, Endings) {
  struct Case {
    std::vector<std::string> lines;
    // The last four digits are kept, so 123456789 gives 6789. The same ending stated twice is
    // fine, but 4821 and 9999 contradict each other and give none, as do a date and the short
    // "12-34".
    std::optional<std::string> account;
  } cases[] = {
      {{"Card ending in 4821", "card ending in 4821"}, "4821"},
      {{"Card ending in 4821", "Card ending in 9999"}, std::nullopt},
      {{"Account: 12-34"}, std::nullopt},
      {{"Account number: **** **** 1234 5678"}, "5678"},
      {{"Account number XXXX-4821"}, "4821"},
      {{"Numéro de compte : 123456789"}, "6789"},
      {{"Account ending 2024-03-15"}, std::nullopt},
  };
  for (const auto& c : cases) {
    DocAnalysis a;
    extract_account_ending(lowered(c.lines), a);
    EXPECT_EQ(a.fields.account, c.account) << c.lines[0];
    if (c.account) {
      EXPECT_EQ(a.reasons, std::vector<std::string>{"Account ending " + *c.account});
    }
  }
}

}  // namespace
}  // namespace tarnel::rules
