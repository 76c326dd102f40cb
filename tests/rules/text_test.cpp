#include <gtest/gtest.h>

#include "rules/text.h"

namespace tarnel::rules {
namespace {

TEST(PhraseMatching, WordBoundariesColonsAndCjk) {
  struct Case {
    const char* text;
    const char* phrase;
    std::vector<ByteRange> found;
  } cases[] = {
      {"updated on date", "date", {{11, 15}}},  // not inside update(d)
      {"date:2024-03-05", "date:", {{0, 5}}},   // a colon phrase needs no right boundary
      {"date2024", "date", {}},
      {"subtotal 5 total 6", "total", {{11, 16}}},  // rejected inside subtotal
      {"청구서발행일자", "발행일", {{9, 18}}},      // CJK phrases match anywhere
      {"éfacture facture", "facture", {{10, 17}}},  // the previous whole character is looked at
      {"aa", "", {}},
      {"datedate date", "date", {{9, 13}}},  // no overlap: the search resumes after each hit
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_phrase_matches(c.text, c.phrase), c.found) << c.text << " / " << c.phrase;
}

TEST(PhraseMatching, ContainsWordAlwaysChecksBothSides) {
  struct Case {
    const char* text;
    const char* phrase;
    bool found;
  } cases[] = {
      {"paid by visa today", "visa", true},
      {"visa", "visa", true},
      {"(visa)", "visa", true},
      {"visage", "visa", false},
      {"date:5", "date:", false},  // no colon exception
      {"請求書番号", "請求書", false},
      {"合計 請求書 x", "請求書", true},  // no CJK exception
      {"visage visa", "visa", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(contains_word(c.text, c.phrase), c.found) << c.text << " / " << c.phrase;
}

TEST(PhraseMatching, HeadingAndListedValues) {
  std::vector<std::string> lines = {"one", "two",   "three", "four",   "five",
                                    "six", "seven", "eight", "payslip"};
  constexpr std::string_view slip[] = {"payslip"};
  EXPECT_FALSE(heading_mentions(lines, slip));  // the ninth line is past the heading
  lines[7] = "your payslip";
  EXPECT_TRUE(heading_mentions(lines, slip));

  constexpr ListedValue brands[] = {{"visa", "Visa"}, {"mastercard", "Mastercard"}};
  std::vector<std::string> text = {"mastercard accepted", "also visa"};
  EXPECT_EQ(first_listed_value(text, brands), "Visa");  // table order, not text order
  EXPECT_EQ(first_listed_value(std::vector<std::string>{"cash"}, brands), std::nullopt);
}

TEST(TextHelpers, TitleCaseFirstWordsAndWidth) {
  EXPECT_EQ(title_case("invoice date"), "Invoice Date");
  EXPECT_EQ(title_case("ßtraße  x"), "SStraße  X");  // full mapping; runs of spaces survive
  EXPECT_EQ(title_case("DATORE DI LAVORO"), "Datore Di Lavoro");
  EXPECT_EQ(title_case("émetteur"), "Émetteur");
  EXPECT_EQ(first_words("  real\u00a0estate  purchase sale ", 3),
            (std::vector<std::string_view>{"real", "estate", "purchase"}));
  EXPECT_EQ(first_words("one", 3).size(), 1u);
  EXPECT_EQ(normalize_width("ＩＮＶＯＩＣＥ\u3000１２３￥￦"), "INVOICE 123\u00a5\u20a9");
}

TEST(TextHelpers, CollectLines) {
  auto lines = collect_lines("  Acme  Corp  \r\n\n \u3000\nTotal , due  ,5\r\nlast", 400);
  EXPECT_EQ(lines, (std::vector<std::string>{"Acme Corp", "Total, due,5", "last"}));
  // A column gap, a tab or three blanks or more, stays wider than a blank.
  EXPECT_EQ(collect_lines("Acme\t\t Corp\nTaxe     Base   Montant  Total HT\nDate\tAmount  ,\t,", 400),
            (std::vector<std::string>{"Acme  Corp", "Taxe  Base  Montant Total HT", "Date  Amount,,"}));
  std::string many;
  for (int i = 0; i < 450; ++i) many += "line " + std::to_string(i) + "\n\n";
  auto capped = collect_lines(many, 400);
  ASSERT_EQ(capped.size(), 400u);
  EXPECT_EQ(capped.back(), "line 399");
}

// The first columns stand beside the lines collect_lines keeps, one each:
// the words before a tab or a run of three blanks, none for a line of one
// column (a word gap of one or two blanks is no column's end).
TEST(TextHelpers, FirstColumnsOfTheLinesKept) {
  const std::string text =
      "Northwind Traders Ltd          INVOICE\n\n   \n  Bristol  BS1 4QA\nJanuary\t2400\t950\n"
      "\tindented first   then\nlast";
  EXPECT_EQ(collect_lines(text, 400).size(), 5u);
  EXPECT_EQ(collect_first_columns(text, 400),
            (std::vector<std::string>{"Northwind Traders Ltd", "", "January", "indented first", ""}));
  EXPECT_EQ(collect_first_columns(text, 2), (std::vector<std::string>{"Northwind Traders Ltd", ""}));
}

}  // namespace
}  // namespace tarnel::rules
