// The PDF text layer as format conversion receives it: the text unchanged,
// empty for pages without text, and the reader's refusal as a message.
#include "extract/pdf_text.h"
#include "platform/file_read.h"

#include <gtest/gtest.h>

#include <functional>

#include "documents.h"
#include "extract/extract.h"
#include "extract/text_decode.h"
#include "platform/ocr.h"
#include "platform/pdf_render.h"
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

// A PDF of `pages` A4 pages of 74 lines each, the lines given by `line`
// (page and line numbers from 1), in a small Helvetica.
std::filesystem::path make_long_pdf(const test::TempDir& dir, const std::string& name, int pages,
                                    const std::function<std::string(int, int)>& line) {
  std::string ps = "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Helvetica findfont 8 scalefont setfont\n";
  for (int p = 1; p <= pages; ++p) {
    for (int l = 1; l <= 74; ++l)
      ps += "30 " + std::to_string(800 - l * 10) + " moveto (" + line(p, l) + ") show\n";
    ps += "showpage\n";
  }
  test::write_file(dir / (name + ".ps"), ps);
  test::run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + (dir / name).string() + " " +
            (dir / (name + ".ps")).string());
  return dir / name;
}

// Analysis keeps the first 200,000 characters of a text layer: reading
// stops at the page that reaches them, and the text is the same as when
// every page was read and the whole cut.
TEST(PdfText, ALongTextLayerIsReadOnlyToTheCap) {
  test::TempDir dir;
  // About 6,600 characters a page: the cap falls on page 31 of 80.
  auto pdf = make_long_pdf(dir, "long.pdf", 80, [](int p, int l) {
    return "Page " + std::to_string(p) + " line " + std::to_string(l) +
           " of the statement with amounts, dates and the words around them 0123456789";
  });
  auto doc = platform::PdfDocument::load(test::read_file(pdf));
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc->page_count(), 80);
  auto whole = doc->text();
  ASSERT_TRUE(whole.ok());
  ASSERT_GT(whole->size(), 2 * MAX_EXTRACTED_CHARS);

  auto layer = read_text_layer(*doc, MAX_EXTRACTED_CHARS, MIN_TEXT_LAYER_LETTERS);
  ASSERT_TRUE(layer.ok()) << layer.error().debug();
  EXPECT_LT(layer->pages_read, 40);
  EXPECT_TRUE(whole->starts_with(layer->text));
  EXPECT_EQ(truncate_text(layer->text), truncate_text(*whole));
  // It stopped at the first page that reached the cap (the text is ASCII:
  // a byte is a character).
  auto last = doc->page_text(layer->pages_read - 1);
  ASSERT_TRUE(last.ok());
  EXPECT_GE(layer->text.size(), MAX_EXTRACTED_CHARS);
  EXPECT_LT(layer->text.size() - last->size(), MAX_EXTRACTED_CHARS);

  // What analysis receives from the reader is that text.
  platform::OcrEngines engines;
  auto o = extract_text_here(*platform::open_for_parsing(pdf), FileKind::Pdf, std::filesystem::file_size(pdf),
                             engines);
  ASSERT_TRUE(std::holds_alternative<ExtractedText>(o)) << std::get<ExtractFailure>(o).message;
  EXPECT_EQ(std::get<ExtractedText>(o).text, truncate_text(*whole));
  EXPECT_FALSE(std::get<ExtractedText>(o).used_ocr);
}

// Letters decide whether a text layer is good enough: a layer whose first
// 200,000 characters are digits is read on until its letters appear, so
// the decision, and the text, are those of the whole layer.
TEST(PdfText, ALayerWithoutLettersIsReadOnToTheirPage) {
  test::TempDir dir;
  auto pdf = make_long_pdf(dir, "digits.pdf", 50, [](int p, int l) {
    if (p == 50 && l == 74) return std::string("Invoice from the Example Company for the year");
    return std::to_string(1000000 + p * 100 + l) + " 1234567890 1234567890 1234567890 1234567890 1234567890";
  });
  auto doc = platform::PdfDocument::load(test::read_file(pdf));
  ASSERT_TRUE(doc.ok());
  auto whole = doc->text();
  ASSERT_TRUE(whole.ok());
  ASSERT_GT(whole->size(), MAX_EXTRACTED_CHARS);
  auto layer = read_text_layer(*doc, MAX_EXTRACTED_CHARS, MIN_TEXT_LAYER_LETTERS);
  ASSERT_TRUE(layer.ok());
  EXPECT_EQ(layer->pages_read, 50);
  EXPECT_EQ(layer->text, *whole);
  platform::OcrEngines engines;
  auto o = extract_text_here(*platform::open_for_parsing(pdf), FileKind::Pdf, std::filesystem::file_size(pdf),
                             engines);
  ASSERT_TRUE(std::holds_alternative<ExtractedText>(o)) << std::get<ExtractFailure>(o).message;
  EXPECT_FALSE(std::get<ExtractedText>(o).used_ocr);
  EXPECT_EQ(std::get<ExtractedText>(o).text, truncate_text(*whole));
}

}  // namespace
}  // namespace tarnel::extract
