// The format table, the targets of each source kind and the size check.
#include "convert/formats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "temp_dir.h"

namespace tarnel::convert {
namespace {

using F = ConvertFormat;
using K = ConvertKind;

// Each id must parse back to its own format, and the joined strings also pin the order of
// ALL_FORMATS.
TEST(Formats, IdsLabelsAndParsing) {
  std::string ids, labels;
  for (F f : ALL_FORMATS) {
    ids += std::string(format_id(f)) + " ";
    labels += std::string(format_label(f)) + "|";
    EXPECT_EQ(parse_format_id(format_id(f)), f);
  }
  EXPECT_EQ(ids, "pdf jpg png webp tiff xlsx csv docx doc rtf odt html txt ");
  EXPECT_EQ(labels, "PDF|JPG|PNG|WebP|TIFF|Excel|CSV|Word|Word 97\u20132004|RTF|OpenDocument|HTML|Text|");
  // "jpeg" and "tif" are accepted on input, while format_id gives "jpg" and "tiff".
  EXPECT_EQ(parse_format_id("jpeg"), F::Jpg);
  EXPECT_EQ(parse_format_id("tif"), F::Tiff);
  // Matching is exact: upper case and a trailing space are refused.
  for (const char* no : {"JPG", "Pdf", "", "jpg ", "htm", "md"})
    EXPECT_EQ(parse_format_id(no), std::nullopt) << no;
}

// The current format is never among its own targets: a PNG image is offered the other four image
// targets, an image of unknown format all five. An unknown document gets none, as only DOCX and
// ODT lead to text.
TEST(Formats, TargetsByKindAndCurrentFormat) {
  struct Case {
    K kind;
    CurrentFormat current;
    std::vector<F> targets;
  } cases[] = {
      {K::Image, F::Png, {F::Pdf, F::Jpg, F::Webp, F::Tiff}},
      {K::Image, std::nullopt, {F::Pdf, F::Jpg, F::Png, F::Webp, F::Tiff}},
      {K::Pdf, F::Pdf, {F::Jpg, F::Png, F::Txt}},
      {K::Document, F::Doc, {}},
      {K::Document, F::Rtf, {}},
      {K::Document, std::nullopt, {}},
      {K::Document, F::Docx, {F::Txt}},
      {K::Document, F::Odt, {F::Txt}},
      {K::Spreadsheet, F::Csv, {F::Xlsx}},
      {K::Spreadsheet, F::Xlsx, {F::Csv}},
      {K::Spreadsheet, std::nullopt, {F::Xlsx, F::Csv}},
      {K::WebPage, F::Html, {F::Txt}},
      {K::Text, F::Txt, {F::Html}},
      {K::Markdown, F::Txt, {F::Html}},
      {K::Markdown, std::nullopt, {F::Html, F::Txt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(kind_label(c.kind)) + " " +
                 (c.current ? std::string(format_id(*c.current)) : std::string("none")));
    // Comparing vectors checks the order of the targets too.
    EXPECT_EQ(target_formats(c.kind, c.current), c.targets);
  }
}

// Limits are in units of 1,048,576 bytes: 40 for images, spreadsheets and documents, 64 for PDF,
// 16 for the rest.
TEST(Formats, SizeLimitsAndCheck) {
  EXPECT_EQ(convert_size_limit(K::Image), 41'943'040u);
  EXPECT_EQ(convert_size_limit(K::Pdf), 67'108'864u);
  EXPECT_EQ(convert_size_limit(K::Spreadsheet), 41'943'040u);
  EXPECT_EQ(convert_size_limit(K::Document), 41'943'040u);
  for (K k : {K::WebPage, K::Text, K::Markdown}) EXPECT_EQ(convert_size_limit(k), 16'777'216u);

  test::TempDir dir;
  auto path = dir / "photo.jpg";
  test::write_file(path, "");
  // A sparse file of exactly the limit passes; one byte more is refused.
  // Checked on the open file: what it is now, whatever its name says.
  auto opened = platform::open_regular_file(path);
  ASSERT_TRUE(opened.ok());
  // Truncating by path resizes the file already held open, so the check has to see the new size
  // without reopening.
  ASSERT_EQ(::truncate(path.c_str(), 41'943'040), 0);
  EXPECT_EQ(check_convert_size(*opened, 41'943'040), std::nullopt);
  ASSERT_EQ(::truncate(path.c_str(), 41'943'041), 0);
  EXPECT_EQ(check_convert_size(*opened, 41'943'040), "The file is larger than 40 MB, too large to convert.");
  // The number in the sentence comes from the limit passed in: 16,777,216 / 1,048,576 = 16.
  EXPECT_EQ(check_convert_size(*opened, 16'777'216), "The file is larger than 16 MB, too large to convert.");
}

}  // namespace
}  // namespace tarnel::convert
