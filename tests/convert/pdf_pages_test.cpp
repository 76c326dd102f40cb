// PDF pages to images, on PDFs that ghostscript and qpdf make.
#include "convert/pdf_pages.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "tools.h"

namespace tarnel::convert {
namespace {

using testing::run;

// A PDF of `pages` pages of the given size in points, each with its number.
std::filesystem::path make_pdf(const test::TempDir& dir, const std::string& name, int pages, int w, int h) {
  // The path goes into the shell commands below and in the tests without quotes, so `name` must
  // hold no spaces or shell characters.
  auto path = dir / name;
  // The PostScript loop pushes the page number on the stack for each turn. `moveto` takes only its
  // own two operands, so the number is still there for `3 string cvs`, whose buffer holds three
  // digits: up to 999 pages.
  const std::string ps = "/Helvetica findfont 8 scalefont setfont 1 1 " + std::to_string(pages) +
                         " { 2 2 moveto 3 string cvs show showpage } for";
  run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS=" + std::to_string(w) +
      " -dDEVICEHEIGHTPOINTS=" + std::to_string(h) + " -dFIXEDMEDIA -o " + path.string() + " -c '" + ps +
      "'");
  return path;
}

// Points are scaled by 150/72 and rounded to the nearest pixel: 595.276 gives 1240.16, so 1240,
// and 841.89 gives 1753.94, so 1754. A side that would round to 0 becomes 1 (0.1 gives 0.21), and
// one beyond 32 bits stops at 4294967295 instead of wrapping.
TEST(PdfPages, PixelSizeAt150Dpi) {
  struct Case {
    double w, h;
    uint32_t pw, ph;
  } cases[] = {
      {612, 792, 1275, 1650}, {595.276, 841.89, 1240, 1754}, {0.1, 0.2, 1, 1}, {1e12, 72, 4294967295u, 150}};
  for (const auto& c : cases) {
    auto px = page_pixels({c.w, c.h});
    EXPECT_EQ(px.width, c.pw);
    EXPECT_EQ(px.height, c.ph);
  }
}

TEST(PdfPages, OnePageAndThreePages) {
  test::TempDir dir;
  auto one = make_pdf(dir, "Scan.pdf", 1, 612, 792);
  {
    // The set removes its temporary files when it goes out of scope, so the pages must be examined
    // inside this block.
    OutputSet set(dir.path(), 5);
    auto out = pdf_to_images(one, ConvertFormat::Png, set);
    ASSERT_TRUE(out.ok()) << out.error().message();
    ASSERT_EQ(out->size(), 1u);
    // A lone page gets no suffix; numbering starts only when there are several pages.
    EXPECT_EQ((*out)[0].suffix, "");
    EXPECT_EQ((*out)[0].format, ConvertFormat::Png);
    EXPECT_EQ(run("identify -format '%m %w %h' " + (*out)[0].path.string()).out, "PNG 1275 1650");
  }
  auto three = make_pdf(dir, "Three.pdf", 3, 595, 842);
  OutputSet set(dir.path(), 6);
  auto out = pdf_to_images(three, ConvertFormat::Jpg, set);
  ASSERT_TRUE(out.ok()) << out.error().message();
  ASSERT_EQ(out->size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((*out)[i].suffix, " - page " + std::to_string(i + 1));
    // Page i sits at the i-th name the set handed out, so page order and name order are the same.
    EXPECT_EQ((*out)[i].path, set.temp_paths()[i]);
    EXPECT_EQ(run("identify -format '%m %w %h' " + (*out)[i].path.string()).out, "JPEG 1240 1754");
  }
}

TEST(PdfPages, PageLimit) {
  test::TempDir dir;
  // The limit is inclusive. A page of 8 points is only 17 pixels wide (16.67 rounded), which keeps
  // 300 renderings cheap.
  auto at_limit = make_pdf(dir, "300.pdf", 300, 8, 8);
  {
    OutputSet set(dir.path(), 7);
    auto out = pdf_to_images(at_limit, ConvertFormat::Png, set);
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_EQ(out->size(), 300u);
    EXPECT_EQ(out->back().suffix, " - page 300");
  }
  auto over = make_pdf(dir, "301.pdf", 301, 8, 8);
  OutputSet set(dir.path(), 8);
  auto out = pdf_to_images(over, ConvertFormat::Png, set);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message(), "The PDF has more than 300 pages, too many to save as images.");
  EXPECT_TRUE(set.temp_paths().empty());  // nothing was rendered
}

TEST(PdfPages, ReaderBatchesMatchInProcessPages) {
  test::TempDir dir;
  auto doc = make_pdf(dir, "Many.pdf", 45, 200, 100);  // more pages than one reader answer carries
  // Both sets stay alive until the comparison, as dropping either would delete the pages it made.
  OutputSet a(dir.path(), 10), b(dir.path(), 11);
  auto routed = pdf_to_images(doc, ConvertFormat::Png, a);
  ASSERT_TRUE(routed.ok()) << routed.error().message();
  ASSERT_EQ(routed->size(), 45u);
  // The same pages: suffixes, formats and file bytes.
  auto same_pages = [](const std::vector<TempOutput>& x, const std::vector<TempOutput>& y) {
    // The sizes are compared first because the loop indexes both lists by x's length. Paths are
    // left out: each set puts its own tag in its names, so they differ even for equal pages.
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (x[i].suffix != y[i].suffix || x[i].format != y[i].format ||
          test::read_file(x[i].path) != test::read_file(y[i].path))
        return false;
    return true;
  };
  testing::expect_reader_agrees(routed, pdf_to_images_here(testing::opened(doc), ConvertFormat::Png, b),
                                "Many.pdf", same_pages);
}

TEST(PdfPages, RefusedDocuments) {
  test::TempDir dir;
  auto plain = make_pdf(dir, "plain.pdf", 1, 100, 100);
  auto locked = dir / "locked.pdf";
  // The first password is the one needed to open the document. With an owner password alone it
  // would open without asking, and the refusal would not be reached.
  run("qpdf --encrypt secret owner 256 -- " + plain.string() + " " + locked.string());
  auto junk = dir / "junk.pdf";
  test::write_file(junk, "this is not a PDF at all");
  struct Case {
    std::filesystem::path path;
    std::string message;
  } cases[] = {
      {locked, "The PDF is password-protected."},
      {junk, "The PDF couldn't be opened."},
      {dir / "missing.pdf", "Couldn't read the file: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    OutputSet set(dir.path(), 9);
    auto out = pdf_to_images(c.path, ConvertFormat::Png, set);
    ASSERT_FALSE(out.ok()) << c.path;
    EXPECT_EQ(out.error().message(), c.message);
    // A file that does not open reaches no reader.
    if (!std::filesystem::exists(c.path)) continue;
    auto here = pdf_to_images_here(testing::opened(c.path), ConvertFormat::Png, set);
    ASSERT_FALSE(here.ok());
    EXPECT_EQ(here.error().message(), c.message);
  }
  // The argument counts from zero, the sentence from one.
  EXPECT_EQ(page_save_error(4), "Page 5 of the PDF couldn't be saved.");
}

}  // namespace
}  // namespace tarnel::convert
