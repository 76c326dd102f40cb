/*
 * Checks how a document's kind is found: candidates are scored from lower-cased lines, one is
 * chosen, perhaps with a close rival, and a name is made for it. The scoring tests go through
 * collect(), which cuts the heading from the lines. The choice tests build candidates by hand, so
 * that scores and heading flags can be set freely. Custom types are tested at all three steps
 * beside the built-in kinds.
 */
#include <gtest/gtest.h>

#include "common/unicode.h"
#include "rules/kinds.h"

namespace tarnel::rules {
namespace {

std::vector<std::string> lowered(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(unicode::to_lower(l));
  return out;
}

std::vector<TypeCandidate> collect(const std::vector<std::string>& lines,
                                   const std::vector<store::CustomType>& custom = {},
                                   std::string_view language = "en") {
  auto lower = lowered(lines);
  // The first eight lines are the heading and stay in the body list too, so a phrase there earns
  // both the 3 for the heading and its body point. The minimum keeps the end iterator valid for
  // shorter documents.
  std::vector<std::string> heading(lower.begin(), lower.begin() + std::min<size_t>(lower.size(), 8));
  return collect_type_candidates(custom, lower, heading, language);
}

TypeCandidate kind_candidate(DocKind k, uint32_t score, bool heading) {
  TypeCandidate c;
  c.kind = k;
  c.score = score;
  c.in_heading = heading;
  return c;
}

TEST(TypeCandidates, Scores) {
  // Eight lines fill the heading, so a line added after them is seen in the body alone.
  std::vector<std::string> filler(8, "filler");
  auto body = filler;
  body.push_back("Expense claim for travel reimbursement");
  std::vector<store::CustomType> custom = {
      {"Expense Claim", {"expense claim", "travel reimbursement", "abc"}}};
  auto c = collect(body, custom);
  ASSERT_FALSE(c.empty());
  EXPECT_TRUE(c[0].custom);
  EXPECT_EQ(c[0].score, 3u);  // two body phrases + 1; "abc" is too short
  EXPECT_FALSE(c[0].in_heading);

  c = collect({"Expense claim"}, custom);
  EXPECT_EQ(c[0].score, 5u);  // heading 3 + one body phrase + 1
  // Blanks do not count towards a phrase's length: " xy " is still too short, and a type without a
  // usable phrase gives no candidate.
  EXPECT_TRUE(collect({"abc"}, {{"Short", {"abc", " xy "}}}).empty());

  auto invoice = filler;
  invoice[0] = "Invoice";
  invoice.push_back("invoice number 5");
  c = collect(invoice);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].kind, DocKind::Invoice);
  EXPECT_EQ(c[0].score, 5u);  // heading 3 + both patterns in the body

  // Titles: a German heading; English is skipped once a pattern found something.
  c = collect({"Rechnung", "rechnungsnummer 5"}, {}, "de");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].evidence, "Rechnung");
  EXPECT_EQ(c[0].score, 5u);
  // Missing evidence shows that the hit came from a pattern and not from a title; the German word
  // adds no second candidate.
  c = collect({"Invoice", "rechnung"}, {}, "en");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_FALSE(c[0].evidence.has_value());
  // A Quote title in the middle of the heading is no heading hit.
  EXPECT_TRUE(collect({"unser angebot"}, {}, "de").empty());
  // Here the title word opens the line, so it counts. at() throws on an empty list instead of
  // reading past its end.
  EXPECT_EQ(collect({"angebot nr. 5"}, {}, "de").at(0).kind, DocKind::Quote);
}

// A rival must stand in the heading, score at most one below the best and not be compatible with
// it. Against an invoice at 5, a receipt at 4 is a rival and one at 3 is not; a bill at 5 is
// passed over and the quote is named instead.
TEST(TypeChoice, OrderAndRivals) {
  std::vector<std::string> heading = {"x"};
  struct Case {
    const char* name;
    std::vector<TypeCandidate> candidates;
    // "payroll summary" here rules out the pay stub despite its 9 points, leaving a receipt with
    // 1.
    std::vector<std::string> heading;
    std::optional<DocKind> best;
    std::optional<DocKind> rival;
  } cases[] = {
      {"tie goes by priority, compatible",
       {kind_candidate(DocKind::Receipt, 4, true), kind_candidate(DocKind::PayStub, 4, true)},
       heading,
       DocKind::PayStub,
       std::nullopt},
      {"close rival in heading",
       {kind_candidate(DocKind::Invoice, 5, true), kind_candidate(DocKind::Receipt, 4, true)},
       heading,
       DocKind::Invoice,
       DocKind::Receipt},
      {"rival only in body",
       {kind_candidate(DocKind::Invoice, 5, true), kind_candidate(DocKind::Receipt, 4, false)},
       heading,
       DocKind::Invoice,
       std::nullopt},
      {"rival too far",
       {kind_candidate(DocKind::Invoice, 5, true), kind_candidate(DocKind::Receipt, 3, true)},
       heading,
       DocKind::Invoice,
       std::nullopt},
      {"compatible skipped",
       {kind_candidate(DocKind::Invoice, 5, true), kind_candidate(DocKind::Bill, 5, true),
        kind_candidate(DocKind::Quote, 5, true)},
       heading,
       DocKind::Invoice,
       DocKind::Quote},
      {"payroll register",
       {kind_candidate(DocKind::PayStub, 9, true), kind_candidate(DocKind::Receipt, 1, false)},
       {"payroll summary"},
       DocKind::Receipt,
       std::nullopt},
      {"weak pay stub dropped",
       {kind_candidate(DocKind::PayStub, 1, false)},
       heading,
       std::nullopt,
       std::nullopt},
      {"pay stub with two hits",
       {kind_candidate(DocKind::PayStub, 2, false)},
       heading,
       DocKind::PayStub,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto choice = choose_document_type(c.candidates, c.heading);
    // Leaves the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(choice.has_value(), c.best.has_value());
    if (!choice) continue;
    EXPECT_EQ(choice->best.kind, *c.best);
    EXPECT_EQ(choice->rival ? std::optional(choice->rival->kind) : std::nullopt, c.rival);
  }
  // A custom best is only made ambiguous by another custom type.
  TypeCandidate mine;
  mine.custom = true;
  mine.score = 5;
  mine.in_heading = true;
  TypeCandidate other = mine;
  other.custom_index = 1;
  other.score = 4;
  auto choice = choose_document_type({mine, kind_candidate(DocKind::Invoice, 5, true)}, heading);
  EXPECT_FALSE(choice->rival.has_value());
  // The invoice has more points, but a custom best passes over it and takes the other custom type,
  // one point below, as rival.
  choice = choose_document_type({mine, kind_candidate(DocKind::Invoice, 5, true), other}, heading);
  ASSERT_TRUE(choice->rival.has_value());
  EXPECT_EQ(choice->rival->custom_index, 1u);
}

TEST(TypeNames, KeysLabelsAndArticles) {
  // Phrases are found even inside words: "surtax returned" contains "tax return".
  EXPECT_EQ(type_key_for(DocKind::TaxDocument, lowered({"surtax returned"})), "Tax Return");
  EXPECT_EQ(type_key_for(DocKind::TaxDocument, lowered({"tax"})), "Tax Document");
  EXPECT_EQ(type_key_for(DocKind::PayStub, lowered({"Pay slip"})), "Payslip");
  EXPECT_EQ(type_key_for(DocKind::PayStub, lowered({"earnings"})), "Pay Stub");
  EXPECT_EQ(type_key_for(DocKind::Quote, lowered({"Estimate No. 42"})), "Estimate");
  EXPECT_EQ(type_key_for(DocKind::CardStatement, {}), "Statement");
  EXPECT_EQ(indefinite_article("Invoice"), "an invoice");
  EXPECT_EQ(indefinite_article("Pay Stub"), "a pay stub");
  EXPECT_EQ(indefinite_article("Expense Report"), "an expense report");
  EXPECT_EQ(indefinite_article("Statement"), "a statement");
  EXPECT_EQ(indefinite_article("expense claim"), "a expense claim");
  // A label in this script gets quotation marks instead of an article, and so does an empty one.
  EXPECT_EQ(indefinite_article("請求書"), "“請求書”");
  EXPECT_EQ(indefinite_article(""), "“”");
  std::vector<store::CustomType> custom = {{"  Expense Claim ", {}}};
  TypeCandidate c;
  c.custom = true;
  EXPECT_EQ(candidate_label(c, custom), "Expense Claim");
  c = kind_candidate(DocKind::Invoice, 1, false);
  // Evidence goes before the kind's own name; without it, as in the last check, the name is used.
  c.evidence = "Facture";
  EXPECT_EQ(candidate_label(c, custom), "Facture");
  EXPECT_EQ(candidate_label(kind_candidate(DocKind::BankStatement, 1, false), custom), "Statement");
}

}  // namespace
}  // namespace tarnel::rules
