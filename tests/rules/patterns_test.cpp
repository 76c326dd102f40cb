/*
 * Checks the table of rule patterns: that each one compiles, that the counts are the expected
 * ones, and what chosen patterns match and capture in short texts. The last test builds its own
 * pattern with tight limits to hold how the search helpers behave when the engine gives up.
 */
#include <gtest/gtest.h>

#include "rules/kinds.h"
#include "rules/patterns.h"

namespace tarnel::rules {
namespace {

TEST(RulePatterns, AllCompileAndKindPatternsNumber38) {
  // Walks the ids as integers from 0, so Rx::Count must stay the last enumerator and the ids must
  // have no gaps.
  for (int i = 0; i < static_cast<int>(Rx::Count); ++i)
    EXPECT_NO_THROW(rule_pattern(static_cast<Rx>(i))) << i;
  EXPECT_EQ(static_cast<int>(Rx::Count), 35);
  size_t total = 0;
  for (const auto& k : kind_patterns()) total += k.patterns.size();
  EXPECT_EQ(kind_patterns().size(), 12u);
  EXPECT_EQ(total, 38u);
  // Alternatives are tried from left to right, so a long month name at the front is tried before
  // any shorter form it begins with.
  EXPECT_TRUE(month_alternation().starts_with("septiembre|"));
}

TEST(RulePatterns, Examples) {
  struct Case {
    Rx id;
    const char* text;
    bool match;
    std::vector<const char*> groups;  // groups 1.. of the first match, "-" for absent
  } cases[] = {
      {Rx::CurrencyCode, "USD 12.00", true, {"USD"}},
      {Rx::CurrencyCode, "usd 12.00", false, {}},
      {Rx::Amount, "usd 12.00", true, {"usd", "-", "12.00", "-"}},
      {Rx::Amount, "1 234,56\u00a0EUR", true, {"-", "-", "1 234,56", "EUR"}},
      {Rx::MonthYear, "Sept. 2024", true, {"Sept", "2024"}},
      {Rx::MonthYear, "septembre 2024", true, {"septembre", "2024"}},
      {Rx::MonthYear, "marzo de 2024", true, {"marzo", "2024"}},
      {Rx::PostalCode, "K1A 0B1", true, {}},
      {Rx::PostalCode, "New York, NY 10001-1234", true, {}},
      {Rx::PostalCode, "London SW1A 1AA", true, {}},
      {Rx::PostalCode, "1012 AB Amsterdam", true, {}},
      {Rx::PostalCode, "D-10115 Berlin", true, {}},
      {Rx::PostalCode, "k1a 0b1", false, {}},
      {Rx::Vin, "1HGCM82633A004352", true, {}},
      {Rx::Vin, "1HGCM82633A00435O", false, {}},
      {Rx::Vin, "1HGCM8263IA004352", false, {}},
      {Rx::CompanySuffix, "Acme Widgets, Inc.", true, {"Acme Widgets", "Inc."}},
      {Rx::CompanySuffix, "Acme Widgets, Inc. Tel", false, {}},
      {Rx::BetweenParties, "between Jane Doe (the \u201cSeller\u201d) and", true, {"Jane Doe", "Seller"}},
      {Rx::BetweenParties, "and John Roe (the \"Buyer\")", true, {"John Roe", "Buyer"}},
      {Rx::AccountEnding, "card ending in 4821", true, {"4821"}},
      {Rx::IsoDateLine, "2024-03-15", true, {}},
      {Rx::SenderLine, "Müller GmbH · Hauptstr. 5 · 10115 Berlin", true, {"Müller GmbH"}},
  };
  for (const auto& c : cases) {
    auto m = rx_first(c.id, c.text);
    EXPECT_EQ(m.has_value(), c.match) << c.text;
    // There are no groups to read without a match; a wrong outcome has already been reported
    // above.
    if (!m) continue;
    // Only the listed groups are checked, so an empty list tests the match alone. Group 0 is the
    // whole match, hence g + 1.
    for (size_t g = 0; g < c.groups.size(); ++g) {
      std::string want = c.groups[g];
      // An absent group took no part in the match, which is not the same as one that captured an
      // empty string.
      if (want == "-")
        EXPECT_FALSE(m->has(g + 1)) << c.text << " group " << g + 1;
      else
        EXPECT_EQ(m->str(g + 1), want) << c.text << " group " << g + 1;
    }
  }
}

TEST(RulePatterns, GivingUpCountsAsNoMatch) {
  // Thirty a's can be split into runs in 2^29 ways, and the final b makes each of them fail, so
  // backtracking runs into the limit of 1000 long before it is done.
  auto re = Regex::compile("^(a+)+$", RegexLimits{.match_limit = 1000, .depth_limit = 100});
  // Stops the test here, since the lines below dereference re.
  ASSERT_TRUE(re.ok());
  std::string text(30, 'a');
  text += 'b';
  EXPECT_FALSE(rx_search(*re, text));
  EXPECT_FALSE(rx_first(*re, text).has_value());
  EXPECT_TRUE(rx_all(*re, text).empty());
}

}  // namespace
}  // namespace tarnel::rules
