// Page counts, sizes, text and rendering of real PDFs made by ghostscript.
#include "platform/pdf_render.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "temp_dir.h"

namespace tarnel::platform {
namespace {

// A PDF of the given PostScript program, through ghostscript.
std::string make_pdf(const test::TempDir& dir, const std::string& ps) {
  // Both files have fixed names in `dir`, so a second call with the same folder overwrites the
  // first result; the PDF is returned as bytes.
  test::write_file(dir / "in.ps", ps);
  // -dNOPAUSE and -dBATCH keep ghostscript from waiting for a key between pages or for input at
  // the end. Its output is discarded, so a failure shows only in the exit status.
  std::string cmd = "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + (dir / "out.pdf").string() +
                    " " + (dir / "in.ps").string() + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return test::read_file(dir / "out.pdf");
}

// The pages differ in size and shape so that mixing them up shows. The second has no text, just a
// black bar over its left 50 of 100 points.
const char* kTwoPages =
    "%!PS\n<< /PageSize [200 100] >> setpagedevice\n"
    "/Helvetica findfont 20 scalefont setfont 10 40 moveto (First page) show showpage\n"
    "<< /PageSize [100 300] >> setpagedevice\n"
    "0 0 0 setrgbcolor 0 0 50 300 rectfill showpage\n";

TEST(PdfRender, CountsSizesAndText) {
  test::TempDir dir;
  auto doc = PdfDocument::load(make_pdf(dir, kTwoPages));
  ASSERT_TRUE(doc.ok()) << doc.error().display();
  EXPECT_FALSE(doc->is_locked());
  EXPECT_EQ(doc->page_count(), 2);
  auto s0 = *doc->page_size(0);
  auto s1 = *doc->page_size(1);
  EXPECT_DOUBLE_EQ(s0.width, 200);
  EXPECT_DOUBLE_EQ(s0.height, 100);
  EXPECT_DOUBLE_EQ(s1.width, 100);
  EXPECT_DOUBLE_EQ(s1.height, 300);
  // Pages count from 0, so 2 is the first index past the end.
  EXPECT_FALSE(doc->page_size(2).ok());
  EXPECT_EQ(*doc->text(), "First page\n");
}

TEST(PdfRender, RendersAtTheRequestedPixelSize) {
  test::TempDir dir;
  auto doc = PdfDocument::load(make_pdf(dir, kTwoPages));
  ASSERT_TRUE(doc.ok());
  // The longer side goes from 300 to 600, a factor of 2, so the width goes from 100 to 200.
  auto size = fit_longer_side(*doc->page_size(1), 600);
  EXPECT_EQ(size.width, 200u);
  EXPECT_EQ(size.height, 600u);
  for (PixelFormat f : {PixelFormat::Rgba8, PixelFormat::Rgb8, PixelFormat::Gray8}) {
    auto img = doc->render_page(1, size.width, size.height, f);
    ASSERT_TRUE(img.ok()) << img.error().display();
    EXPECT_EQ(img->width, 200u);
    EXPECT_EQ(img->height, 600u);
    int n = channels(f);
    // Rows are expected without padding: 200 * 600 * 4 = 480000 bytes for Rgba8.
    ASSERT_EQ(img->pixels.size(), size_t(200) * 600 * n);
    // Left half is the black bar, right half the white paper.
    const uint8_t* row = img->pixels.data() + 300 * img->stride;
    EXPECT_LT(row[10 * n], 30);
    EXPECT_GT(row[190 * n], 225);
    // Bare paper must come out opaque, not transparent.
    if (f == PixelFormat::Rgba8) {
      EXPECT_EQ(row[190 * 4 + 3], 255);
    }
  }
}

TEST(PdfRender, RefusesBytesThatAreNotAPdf) {
  auto doc = PdfDocument::load("this is not a pdf at all");
  ASSERT_FALSE(doc.ok());
  EXPECT_FALSE(doc.error().message().empty());
}

TEST(PdfRender, FitLongerSideKeepsProportions) {
  EXPECT_EQ(fit_longer_side({612, 792}, 2600).height, 2600u);
  EXPECT_EQ(fit_longer_side({612, 792}, 2600).width, 2009u);  // 612*2600/792 = 2009.09
  EXPECT_EQ(fit_longer_side({500, 500}, 2600).width, 2600u);  // a square page is fitted by its width
  // 1 * 100 / 5000 is 0.02, yet the shorter side must not drop to 0 pixels.
  EXPECT_EQ(fit_longer_side({5000, 1}, 100).height, 1u);
}

}  // namespace
}  // namespace tarnel::platform
