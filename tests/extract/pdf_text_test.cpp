// The PDF text layer as format conversion receives it: the text unchanged,
// empty for pages without text, and the reader's refusal as a message.
#include "extract/pdf_text.h"

#include <gtest/gtest.h>

#include "documents.h"
#include "temp_dir.h"

namespace tarnel::extract {
namespace {

TEST(PdfText, TextEmptyPagesAndRefusals) {
  test::TempDir dir;
  auto pdf = test::make_text_pdf(dir.path(), "a.pdf", "Hello PDF\nSecond line");
  auto text = extract_pdf_text(test::read_file(pdf));
  ASSERT_TRUE(std::holds_alternative<std::string>(text));
  EXPECT_EQ(std::get<std::string>(text), "Hello PDF\nSecond line\n");

  test::write_file(dir / "blank.ps", "%!PS\nshowpage\n");
  test::run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + (dir / "blank.pdf").string() + " " +
            (dir / "blank.ps").string());
  auto blank = extract_pdf_text(test::read_file(dir / "blank.pdf"));
  ASSERT_TRUE(std::holds_alternative<std::string>(blank));
  EXPECT_EQ(std::get<std::string>(blank), "");

  auto refused = extract_pdf_text("plain words, no PDF");
  ASSERT_TRUE(std::holds_alternative<PdfTextFailure>(refused));
  EXPECT_TRUE(std::get<PdfTextFailure>(refused).message.starts_with("could not read PDF: "));
}

}  // namespace
}  // namespace tarnel::extract
