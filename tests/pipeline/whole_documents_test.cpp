// The table of whole documents (tests/fixtures/whole-documents): each
// document is built, screened, read by the reader and analysed as a file
// being filed is, and every field the row names must be what it says. The
// faults it holds live between a document's lines and columns, where the
// tables of single lines cannot reach.
#include <gtest/gtest.h>

#include "pipeline/job_details.h"
#include "pipeline/screening.h"
#include "temp_dir.h"
#include "whole_documents.h"

namespace tarnel::pipeline {
namespace {

TEST(WholeDocuments, EachGivesTheFieldsItsRowSays) {
  std::string error;
  const std::vector<test::WholeDocument> docs =
      test::read_whole_documents(test::whole_documents_file(), error);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(docs.empty());
  test::TempDir dir;
  for (const test::WholeDocument& doc : docs) {
    SCOPED_TRACE(doc.name + " (" + doc.language + "): " + doc.note);
    ASSERT_EQ(test::write_whole_document(doc, dir.path()), "");
    const auto path = dir / doc.name;
    const uint64_t size = std::filesystem::file_size(path);
    auto screened = screen_file(path, size);
    ASSERT_TRUE(screened.ok() && screened->kind) << (screened.ok() ? screened->reason : "");
    const FileAnalysis result = analyze_file(path, *screened->kind, size, {});
    const auto* analysis = std::get_if<rules::DocAnalysis>(&result);
    ASSERT_NE(analysis, nullptr) << std::get<AnalysisFailure>(result).message;
    std::string said;
    for (const std::string& r : analysis->reasons) said += "\n  reason: " + r;
    for (const std::string& c : analysis->concerns) said += "\n  concern: " + c;
    const auto got = test::field_values(*analysis);
    for (size_t i = 0; i < test::kDocFields.size(); ++i) {
      const test::FieldExpectation& want = doc.expected[i];
      std::string wanted = want.value.value_or("(none)");
      if (!want.refused.empty()) {
        wanted = "none of";
        for (const std::string& r : want.refused) wanted += " “" + r + "”";
      }
      EXPECT_TRUE(test::passes(want, test::judge(want, got[i])))
          << test::field_key(test::kDocFields[i]) << ": got " << got[i].value_or("(none)") << ", must be "
          << wanted << said;
    }
  }
}

}  // namespace
}  // namespace tarnel::pipeline
