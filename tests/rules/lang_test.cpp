#include <gtest/gtest.h>

#include "common/unicode.h"
#include "rules/lang.h"

namespace tarnel::rules {
namespace {

TEST(Languages, EveryStatedCountHolds) {
  struct Counts {
    const char* code;
    size_t titles, date_labels, months, total_labels, total_words, recipients, issuers, parties, common;
    bool day_first;
  } rows[] = {
      {"en", 0, 54, 24, 16, 1, 19, 12, 23, 27, false},  {"fr", 11, 17, 26, 9, 1, 11, 4, 10, 12, true},
      {"es", 11, 16, 27, 6, 1, 5, 4, 9, 12, true},      {"de", 11, 16, 27, 7, 2, 5, 4, 6, 12, true},
      {"pt", 11, 10, 25, 4, 1, 4, 3, 5, 12, true},      {"it", 11, 10, 25, 4, 1, 4, 3, 6, 12, true},
      {"zh-Hans", 11, 18, 0, 7, 2, 6, 4, 6, 11, false}, {"zh-Hant", 11, 17, 0, 6, 2, 4, 3, 5, 10, false},
      {"ja", 11, 20, 0, 7, 1, 6, 3, 5, 11, false},      {"ko", 11, 18, 0, 6, 1, 5, 3, 5, 10, false},
  };
  auto langs = languages();
  ASSERT_EQ(langs.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    const auto& r = langs[i];
    const auto& c = rows[i];
    SCOPED_TRACE(c.code);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.titles.size(), c.titles);
    EXPECT_EQ(r.date_labels.size(), c.date_labels);
    EXPECT_EQ(r.months.size(), c.months);
    EXPECT_EQ(r.total_labels.size(), c.total_labels);
    EXPECT_EQ(r.total_words.size(), c.total_words);
    EXPECT_EQ(r.recipient_labels.size(), c.recipients);
    EXPECT_EQ(r.issuer_labels.size(), c.issuers);
    EXPECT_EQ(r.party_labels.size(), c.parties);
    EXPECT_EQ(r.common_words.size(), c.common);
    EXPECT_EQ(r.day_first, c.day_first);
    EXPECT_EQ(profile_for_code(c.code), &r);
    // Every title kind but bills appears once in each non-English row.
    if (c.titles) {
      for (uint8_t k = 0; k <= 10; ++k)
        EXPECT_EQ(std::count_if(r.titles.begin(), r.titles.end(),
                                [&](const TitleEntry& t) { return static_cast<uint8_t>(t.kind) == k; }),
                  1);
    }
  }
  EXPECT_EQ(profile_for_code("EN"), nullptr);
}

TEST(Languages, PhrasesAreLowerCase) {
  auto check = [](std::string_view p) { EXPECT_EQ(unicode::to_lower(p), p); };
  for (const auto& r : languages()) {
    for (const auto& t : r.titles)
      for (auto p : t.phrases) check(p);
    for (const auto& d : r.date_labels) check(d.phrase);
    for (const auto& m : r.months) check(m.name);
    for (auto p : r.total_labels) check(p);
    for (auto p : r.recipient_labels) check(p);
    for (auto p : r.issuer_labels) check(p);
    for (const auto& p : r.party_labels) check(p.phrase);
    for (auto p : r.common_words) check(p);
  }
}

TEST(Languages, MergedListsAreStableLongestFirst) {
  EXPECT_EQ(date_labels().size(), 196u);
  EXPECT_EQ(month_names().size(), 154u);
  EXPECT_EQ(total_labels().size(), 72u);
  EXPECT_EQ(total_words().size(), 13u);
  EXPECT_EQ(all_party_labels().size(), 80u);
  size_t titles = 0;
  for (const auto& r : languages())
    for (const auto& t : r.titles) titles += t.phrases.size();
  EXPECT_EQ(all_common_words().size(), 129u + titles);

  auto sorted = [](const auto& list, auto phrase) {
    for (size_t i = 1; i < list.size(); ++i)
      if (unicode::char_count(phrase(list[i - 1])) < unicode::char_count(phrase(list[i]))) return false;
    return true;
  };
  EXPECT_TRUE(sorted(date_labels(), [](const DateLabel& d) { return d.phrase; }));
  EXPECT_TRUE(sorted(month_names(), [](const MonthName& m) { return m.name; }));
  EXPECT_TRUE(sorted(all_issuer_labels(), [](std::string_view s) { return s; }));
  // "due date" claims its text before "date:" and "date"; equal lengths keep row order.
  auto pos = [](std::string_view p) {
    const auto& l = date_labels();
    return std::find_if(l.begin(), l.end(), [&](const DateLabel& d) { return d.phrase == p; }) - l.begin();
  };
  EXPECT_LT(pos("due date"), pos("date:"));
  EXPECT_LT(pos("date:"), pos("date"));
  EXPECT_EQ(month_names().front().name, "septiembre");  // the only ten-letter name
  // The words list keeps its duplicates: "total" from four rows.
  EXPECT_EQ(std::count(total_words().begin(), total_words().end(), "total"), 4);
  EXPECT_EQ(total_words().front(), "gesamt");  // six letters, German row before Italian
}

TEST(Languages, DetectLanguage) {
  struct Case {
    std::vector<std::string> lines;
    const char* code;
  } cases[] = {
      {{"rechnung", "rechnungsdatum: 5. märz 2024", "gesamtbetrag 10,00"}, "de"},
      {{"rechnung nr 5", "thanks"}, "en"},   // one German phrase stays English
      {{"total a pagar", "factura"}, "es"},  // Spanish and Portuguese both score 2: the earlier row
      {{"合同", "到期日"}, "zh-Hans"},       // a tie with zh-Hant
      {{"請求書", "請求日 2024年3月5日"}, "ja"},
      {{"hello world"}, "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_language(c.lines), c.code) << c.lines[0];
  // A French and Spanish tie keeps the earlier row.
  EXPECT_EQ(detect_language(std::vector<std::string>{"facture", "période", "factura", "periodo"}), "fr");
}

// What a page's words tell: English is told only by its own phrases, where
// the analysis takes it for what is left.
TEST(Languages, LanguageTold) {
  struct Case {
    std::vector<std::string> lines;
    const char* code;
  } cases[] = {
      {{"invoice date: 5 march 2024", "total 10.00"}, "en"},
      {{"rechnung", "rechnungsdatum: 5. märz 2024", "gesamtbetrag 10,00"}, "de"},
      {{"rechnung nr 5", "thanks"}, ""},  // one phrase tells nothing
      {{"hello world"}, ""},
      {{"5. marz 2025", "gesamtbetrag 8,30 eur"}, ""},  // a month read without its umlaut
      {{"total a pagar", "factura"}, ""},               // Spanish and Portuguese as often
  };
  for (const auto& c : cases) EXPECT_EQ(language_told(c.lines), c.code) << c.lines[0];
}

}  // namespace
}  // namespace tarnel::rules
