// File-kind labels as the pipeline records them, and the screening refusal.
#include "extract/file_kind.h"

#include <gtest/gtest.h>

namespace tarnel::extract {
namespace {

// Both directions are checked against one table, so changing a label on one side only fails here.
// Labels can differ from the enumerator's name: Spreadsheet is "Excel", Presentation "PowerPoint".
TEST(FileKind, LabelsRoundTrip) {
  const std::pair<FileKind, const char*> cases[] = {
      {FileKind::Pdf, "PDF"},     {FileKind::Text, "Text"},         {FileKind::Csv, "CSV"},
      {FileKind::Word, "Word"},   {FileKind::Spreadsheet, "Excel"}, {FileKind::Presentation, "PowerPoint"},
      {FileKind::Image, "Image"},
  };
  for (const auto& [kind, text] : cases) {
    EXPECT_EQ(label(kind), text);
    EXPECT_EQ(file_kind_from_label(text), kind);
  }
  // The lookup is case-sensitive: "PDF" gives a kind, "pdf" an empty optional.
  EXPECT_EQ(file_kind_from_label("pdf"), std::nullopt);
}

// "Unknown" is none of the kind labels tested above; label and message must come back unchanged
// and not swapped.
TEST(FileKind, RejectionCarriesLabelAndMessage) {
  auto r = make_rejection("Unknown", "Named as text but contains binary data; left unchanged.");
  EXPECT_EQ(r.label, "Unknown");
  EXPECT_EQ(r.message, "Named as text but contains binary data; left unchanged.");
}

}  // namespace
}  // namespace tarnel::extract
