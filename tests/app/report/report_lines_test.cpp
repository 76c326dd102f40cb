// The ordinary report lines of the page's eight languages
// (tests/fixtures/ordinary-lines/report-lines.tsv) through the scrubber:
// each keeps the answer its row gives.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/report/report_scrub.h"
#include "ordinary_lines.h"

namespace tarnel::app {
namespace {

TEST(ReportLines, OrdinaryLinesOfEachPageLanguageKeepTheirAnswers) {
  std::set<std::string> languages;
  for (const test::OrdinaryLine& row : test::read_ordinary_lines("report-lines")) {
    languages.insert(row.language);
    EXPECT_EQ(scrub_report_text(row.text), row.value == "=" ? row.text : row.value)
        << "report-lines.tsv:" << row.line;
  }
  EXPECT_EQ(languages, (std::set<std::string>{"de", "en", "es", "fr", "ja", "ko", "zh-Hans", "zh-Hant"}));
}

}  // namespace
}  // namespace tarnel::app
