// The rules that change by language held against ordinary documents: one
// table per family under tests/fixtures/ordinary-lines, each row a short
// document in one of the ten languages and the value it must give. Every
// rule change is run against them, so a fix for one case shows at once
// what it does to the lines around it.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ordinary_lines.h"
#include "rules/analyze.h"
#include "rules/dates.h"
#include "rules/lang.h"

namespace tarnel::rules {
namespace {

struct Row {
  int line;  // in the file, for the failure message
  std::string language;
  std::string text;
  std::optional<std::string> value;  // none for "-"
};

// The rows of `family`.tsv, "-" as no value.
std::vector<Row> read_table(const std::string& family) {
  std::vector<Row> rows;
  for (test::OrdinaryLine& each : test::read_ordinary_lines(family)) {
    rows.push_back({each.line, std::move(each.language), std::move(each.text),
                    each.value == "-" ? std::nullopt : std::optional<std::string>(std::move(each.value))});
  }
  // Every document language has its lines.
  std::set<std::string> seen;
  for (const Row& r : rows) seen.insert(r.language);
  for (const LanguageProfile& p : languages())
    EXPECT_TRUE(seen.count(std::string(p.code))) << family << ": no lines in " << p.code;
  for (const std::string& code : seen)
    EXPECT_NE(profile_for_code(code), nullptr) << family << ": " << code << " is no document language";
  return rows;
}

// Runs the analysis on every row of `family`, each a text from `origin`, and
// compares what `field` takes from its details with the row's value.
template <class Field>
void hold_table(const std::string& family, Field field, TextOrigin origin = TextOrigin::MaybeScan) {
  for (const Row& row : read_table(family)) {
    SCOPED_TRACE(family + ".tsv:" + std::to_string(row.line) + " (" + row.language + ")");
    const DocAnalysis analysis = analyze_document(row.text, {}, origin);
    std::string said = "\n  language: " + analysis.language;
    for (const std::string& r : analysis.reasons) said += "\n  reason: " + r;
    for (const std::string& c : analysis.concerns) said += "\n  concern: " + c;
    EXPECT_EQ(field(analysis.fields), row.value) << row.text << said;
  }
}

TEST(OrdinaryLines, Dates) {
  hold_table("dates", [](const store::DocFields& f) -> std::optional<std::string> {
    if (!f.date) return std::nullopt;
    return date_text(*f.date);
  });
}

TEST(OrdinaryLines, Vendors) {
  hold_table("vendors", [](const store::DocFields& f) { return f.vendor; });
}

TEST(OrdinaryLines, Amounts) {
  hold_table("amounts", [](const store::DocFields& f) -> std::optional<std::string> {
    if (!f.amount) return std::nullopt;
    return f.currency ? *f.amount + " " + *f.currency : *f.amount;
  });
}

// A document's title names its kind; a word that only ends like one does not.
TEST(OrdinaryLines, Kinds) {
  hold_table("kinds", [](const store::DocFields& f) { return f.type_key; });
}

// A workbook's text begins with its first sheet's name: the tab's label
// names no kind, a title printed in a row does.
TEST(OrdinaryLines, SheetNames) {
  hold_table(
      "sheet-names", [](const store::DocFields& f) { return f.type_key; }, TextOrigin::Sheet);
}

}  // namespace
}  // namespace tarnel::rules
