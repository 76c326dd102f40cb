// The rules that change by language held against ordinary documents: one
// table per family under tests/fixtures/ordinary-lines, each row a short
// document in one of the ten languages and the value it must give. Every
// rule change is run against them, so a fix for one case shows at once
// what it does to the lines around it.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "documents.h"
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

// The rows of `family`.tsv: tab-separated language, text and value; "\n" in
// the text ends a line; "#" starts a comment line.
std::vector<Row> read_table(const std::string& family) {
  const auto path = test::fixtures_dir() / "ordinary-lines" / (family + ".tsv");
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::vector<Row> rows;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line.starts_with("#")) continue;
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos || line.find('\t', b + 1) != std::string::npos) {
      ADD_FAILURE() << path << ":" << number << ": not three tab-separated columns";
      continue;
    }
    Row row{number, line.substr(0, a), "", std::nullopt};
    for (size_t i = a + 1; i < b; ++i) {
      if (line.compare(i, 2, "\\n") == 0) {
        row.text += '\n';
        ++i;
      } else {
        row.text += line[i];
      }
    }
    if (const std::string value = line.substr(b + 1); value != "-") row.value = value;
    rows.push_back(std::move(row));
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

// Runs the analysis on every row of `family` and compares what `field`
// takes from its details with the row's value.
template <class Field>
void hold_table(const std::string& family, Field field) {
  for (const Row& row : read_table(family)) {
    SCOPED_TRACE(family + ".tsv:" + std::to_string(row.line) + " (" + row.language + ")");
    const DocAnalysis analysis = analyze_document(row.text, {});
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

}  // namespace
}  // namespace tarnel::rules
