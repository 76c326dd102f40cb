// The PDF built from images: its exact frame, page sizes at 150 dpi, and
// acceptance by qpdf, pdfinfo and pdfimages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <regex>
#include <thread>

#include "convert/images.h"
#include "extract/reader_client.h"
#include "temp_dir.h"
#include "tools.h"

namespace tarnel::convert {

std::string huge_png_header(uint32_t w, uint32_t h);  // images_test.cpp

namespace {

// The files at `paths`, opened as the main process opens what it hands a
// reader.
std::vector<platform::OpenedFile> opened_all(const std::vector<std::filesystem::path>& paths) {
  std::vector<platform::OpenedFile> files;
  for (const auto& p : paths) files.push_back(testing::opened(p));
  return files;
}

using testing::run;
using testing::save;
using testing::text_of;

std::filesystem::path make_image(const test::TempDir& dir, const std::string& name,
                                 const std::string& convert_args) {
  auto p = dir / name;
  run("convert " + convert_args + " " + p.string());
  return p;
}

// The cross-reference entries, checked to be 20 bytes each and to point at
// the line that starts their object.
std::vector<size_t> checked_offsets(const std::string& pdf) {
  const size_t start = pdf.rfind("startxref\n");
  const size_t xref = std::stoul(pdf.substr(start + 10));
  EXPECT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  const size_t count_at = xref + 5;
  const size_t nl = pdf.find('\n', count_at);
  const size_t count = std::stoul(pdf.substr(count_at + 2, nl - count_at - 2));
  EXPECT_EQ(pdf.compare(nl + 1, 20, "0000000000 65535 f \n"), 0);
  std::vector<size_t> offsets;
  for (size_t i = 1; i < count; ++i) {
    const std::string entry = pdf.substr(nl + 1 + 20 * i, 20);
    EXPECT_TRUE(std::regex_match(entry, std::regex("[0-9]{10} 00000 n \n"))) << entry;
    const size_t off = std::stoul(entry.substr(0, 10));
    EXPECT_EQ(pdf.compare(off, std::to_string(i).size() + 7, std::to_string(i) + " 0 obj\n"), 0) << i;
    offsets.push_back(off);
  }
  EXPECT_EQ(pdf.compare(nl + 1 + 20 * count, 8, "trailer\n"), 0);
  return offsets;
}

TEST(ImagePdf, OneImageMatchesTheWorkedExample) {
  test::TempDir dir;
  auto jpg = make_image(dir, "a.jpg", "-size 1000x750 gradient:navy-orange");
  const std::vector<std::filesystem::path> paths{jpg};
  auto pdf_bytes = images_to_pdf(paths);
  ASSERT_TRUE(pdf_bytes.ok()) << pdf_bytes.error().message();
  const std::string pdf = text_of(*pdf_bytes);
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  EXPECT_EQ(checked_offsets(pdf), (std::vector<size_t>{15, 64, 121, 257, 343}));
  const std::string head = pdf.substr(0, 343);
  EXPECT_EQ(
      head.substr(15),
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 480.00 360.00] /Contents 4 0 R /Resources << "
      "/XObject << /Im0 5 0 R >> >> >>\nendobj\n"
      "4 0 obj\n<< /Length 36 >>\nstream\nq 480.00 0 0 360.00 0 0 cm /Im0 Do Q\nendstream\nendobj\n");
  EXPECT_NE(
      pdf.find("5 0 obj\n<< /Type /XObject /Subtype /Image /Width 1000 /Height 750 /ColorSpace /DeviceRGB "
               "/BitsPerComponent 8 /Filter /DCTDecode /Length "),
      std::string::npos);
  EXPECT_TRUE(pdf.ends_with("trailer\n<< /Size 6 /Root 1 0 R /Info << /Producer (tarnel) >> >>\nstartxref\n" +
                            std::to_string(pdf.find("xref\n0 6\n")) + "\n%%EOF\n"));
  EXPECT_EQ(head.find('\r'), std::string::npos);
  EXPECT_EQ(pdf.substr(pdf.rfind("\nendstream")).find('\r'), std::string::npos);

  auto out = dir / "one.pdf";
  save(out, *pdf_bytes);
  auto check = run("qpdf --check " + out.string());
  EXPECT_EQ(check.status, 0) << check.out;
  auto info = run("pdfinfo " + out.string()).out;
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       480 x 360 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Producer:        tarnel"), std::string::npos) << info;
  auto images = run("pdfimages -list " + out.string()).out;
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(1\s+0\s+image\s+1000\s+750\s+rgb\s+3\s+8\s+jpeg)")))
      << images;
}

TEST(ImagePdf, PageSizesFollowTheFittedPixels) {
  test::TempDir dir;
  struct Case {
    std::string convert_args;
    std::string media_box, image_size;
  } cases[] = {
      {"-size 1x1 xc:red", "[0 0 0.48 0.48]", "/Width 1 /Height 1 "},
      {"-size 3000x2000 xc:gray", "[0 0 960.00 639.84]", "/Width 2000 /Height 1333 "},
      {"-size 1500x1500 xc:gray", "[0 0 720.00 720.00]", "/Width 1500 /Height 1500 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.convert_args);
    const std::vector<std::filesystem::path> paths{make_image(dir, "p.png", c.convert_args)};
    auto pdf = images_to_pdf(paths);
    ASSERT_TRUE(pdf.ok()) << pdf.error().message();
    const std::string text = text_of(*pdf);
    EXPECT_NE(text.find("/MediaBox " + c.media_box), std::string::npos);
    EXPECT_NE(text.find(c.image_size), std::string::npos);
  }
}

// A One PDF of 200 images: the reader is handed every image at once, past
// the few descriptors a reader holds for itself.
TEST(ImagePdf, TwoHundredImagesMakeOnePdf) {
  test::TempDir dir;
  const auto first = make_image(dir, "p0.png", "-size 8x6 xc:gray");
  std::vector<std::filesystem::path> paths{first};
  for (int i = 1; i < 200; ++i) {
    paths.push_back(dir / ("p" + std::to_string(i) + ".png"));
    std::filesystem::copy_file(first, paths.back());
  }
  auto pdf = images_to_pdf(paths);
  ASSERT_TRUE(pdf.ok()) << pdf.error().message();
  const auto out = dir / "out.pdf";
  test::write_file(out, std::string(pdf->begin(), pdf->end()));
  const auto info = run("pdfinfo " + out.string()).out;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+200\n)"))) << info;
}

TEST(ImagePdf, TenPagesInOrderWithTransparencyAndGreyOnRgb) {
  test::TempDir dir;
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 10; ++i) {
    std::string convert_args = "-size " + std::to_string(40 + i) + "x30 xc:gray" + std::to_string(i * 10);
    if (i == 3)
      convert_args = "-size 43x30 xc:none -fill black -draw 'rectangle 0,0 10,10'";  // transparent PNG
    if (i == 4) convert_args += " -colorspace gray";
    // A GIF's transparent colour is laid over white like any alpha.
    if (i == 5) convert_args = "-size 45x30 xc:none -fill black -draw 'rectangle 0,0 10,10'";
    paths.push_back(make_image(dir, "i" + std::to_string(i) + (i == 5 ? ".gif" : ".png"), convert_args));
  }
  auto pdf_bytes = images_to_pdf(paths);
  ASSERT_TRUE(pdf_bytes.ok()) << pdf_bytes.error().message();
  const std::string pdf = text_of(*pdf_bytes);
  EXPECT_EQ(checked_offsets(pdf).size(), 32u);
  EXPECT_NE(pdf.find("/Kids [3 0 R 6 0 R 9 0 R 12 0 R 15 0 R 18 0 R 21 0 R 24 0 R 27 0 R 30 0 R] /Count 10"),
            std::string::npos);
  EXPECT_NE(pdf.find("xref\n0 33\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Im9 32 0 R"), std::string::npos);
  auto out = dir / "ten.pdf";
  save(out, *pdf_bytes);
  EXPECT_EQ(run("qpdf --check " + out.string()).status, 0);
  auto list = run("pdfimages -list " + out.string()).out;
  // Every page's image is RGB JPEG, in the given order of widths.
  for (int i = 0; i < 10; ++i) {
    std::regex row("\\n\\s*" + std::to_string(i + 1) + "\\s+" + std::to_string(i) + "\\s+image\\s+" +
                   std::to_string(40 + i) + "\\s+30\\s+rgb\\s+3\\s+8\\s+jpeg");
    EXPECT_TRUE(std::regex_search(list, row)) << i << "\n" << list;
  }
  // The transparent pages show white where nothing was drawn.
  for (const char* page : {"4", "6"}) {
    run(std::string("pdfimages -f ") + page + " -l " + page + " -j " + out.string() + " " +
        (dir / "page").string());
    auto probe = run("identify -format '%[fx:int(255*p{30,20}.r)]' " + (dir / "page-000.jpg").string()).out;
    EXPECT_GE(std::stoi(probe), 250) << "page " << page;
  }
}

TEST(ImagePdf, ReaderAndInProcessGiveTheSameBytes) {
  test::TempDir dir;
  std::vector<std::filesystem::path> paths{make_image(dir, "a.jpg", "-size 2400x1800 gradient:red-blue"),
                                           make_image(dir, "b.png", "-size 300x200 xc:green"),
                                           make_image(dir, "c.webp", "-size 30x20 xc:navy")};
  // A name that is not UTF-8 is still the same file to the reader.
  const auto odd = dir / std::string("caf\xE9.png");
  std::filesystem::copy_file(paths[1], odd);
  paths.push_back(odd);
  auto routed = images_to_pdf(paths);
  ASSERT_TRUE(routed.ok()) << routed.error().message();
  testing::expect_reader_agrees(routed, images_to_pdf_here(opened_all(paths)), "four images");
  test::write_file(paths[1], "no longer an image");
  auto failed = images_to_pdf(paths);
  testing::expect_reader_agrees(failed, images_to_pdf_here(opened_all(paths)), "a damaged second image");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "“b.png”: This image couldn't be opened.");
}

// More images than one request hands (and than a reader has descriptors
// for) make one document in several requests, the same as in this process.
TEST(ImagePdf, ManyImagesMakeOneDocumentInSeveralRequests) {
  test::TempDir dir;
  const auto first = make_image(dir, "0.png", "-size 8x6 xc:green");
  std::vector<std::filesystem::path> paths{first};
  for (int i = 1; i < 70; ++i) {
    paths.push_back(dir / (std::to_string(i) + ".png"));
    std::filesystem::copy_file(first, paths.back());
  }
  auto routed = images_to_pdf(paths);
  ASSERT_TRUE(routed.ok()) << routed.error().message();
  testing::expect_reader_agrees(routed, images_to_pdf_here(opened_all(paths)), "seventy images");
  // An image that fails in a later request is named among all of them.
  test::write_file(paths[65], "no longer an image");
  auto failed = images_to_pdf(paths);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "“65.png”: This image couldn't be opened.");
}

// Every image is read by a reader of its own: a request that hands the
// reader two images at once is refused, so the document above was made
// one image a request.
TEST(ImagePdf, TheReaderTakesOneImageARequest) {
  test::TempDir dir;
  const auto a = make_image(dir, "a.png", "-size 8x6 xc:green");
  const auto b = make_image(dir, "b.png", "-size 8x6 xc:blue");
  extract::ReaderRequest request{.op = "convert_images_to_pdf", .params = {{"images", 2}}};
  request.files = opened_all({a, b});
  request.max_payload = 1 << 20;
  auto answer = extract::default_reader_pool().call(request);
  ASSERT_TRUE(std::holds_alternative<extract::ReaderResponse>(answer));
  const auto& response = std::get<extract::ReaderResponse>(answer);
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.message, "invalid convert_images_to_pdf request");
}

// Four images, one of them cut off part-way: nothing is made, and the
// sentence names the image wherever it stands, as the reader and this
// process both say it. Alone, the image needs no name.
TEST(ImagePdf, AnImageCutOffFirstInTheMiddleOrLastIsNamed) {
  test::TempDir dir;
  const auto whole = make_image(dir, "whole.png", "-size 400x300 gradient:red-blue");
  const std::string bytes = test::read_file(whole);
  for (const size_t cut : {0u, 1u, 3u}) {
    SCOPED_TRACE(cut);
    std::vector<std::filesystem::path> paths;
    for (size_t i = 0; i < 4; ++i) {
      paths.push_back(dir / ("page" + std::to_string(i) + ".png"));
      test::write_file(paths.back(), i == cut ? bytes.substr(0, bytes.size() / 2) : bytes);
    }
    auto alone = images_to_pdf(std::span(&paths[cut], 1));
    ASSERT_FALSE(alone.ok());
    EXPECT_EQ(alone.error().message().find("page"), std::string::npos) << alone.error().message();
    auto failed = images_to_pdf(paths);
    testing::expect_reader_agrees(failed, images_to_pdf_here(opened_all(paths)), "a cut image");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "“page" + std::to_string(cut) + ".png”: " + alone.error().message());
  }
}

TEST(ImagePdf, EmptyListAndFirstFailure) {
  auto empty = images_to_pdf({});
  ASSERT_TRUE(empty.ok());
  const std::string pdf = text_of(*empty);
  EXPECT_NE(pdf.find("<< /Type /Pages /Kids [] /Count 0 >>"), std::string::npos);
  EXPECT_NE(pdf.find("xref\n0 3\n"), std::string::npos);
  EXPECT_EQ(checked_offsets(pdf).size(), 2u);

  test::TempDir dir;
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 5; ++i)
    paths.push_back(make_image(dir, "f" + std::to_string(i) + ".png", "-size 5x5 xc:red"));
  std::filesystem::remove(paths[2]);
  test::write_file(paths[2], huge_png_header(12001, 10000));
  auto r = images_to_pdf(paths);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "“f2.png”: The image is too large to convert.");
}

// A page maker standing in for the reader's memory: it runs out (bad_alloc)
// when a page over `big` pixels is made while another page is being made,
// as four 10000 × 11000 PNGs at once did under the reader's limit.
class MemoryBoundPages {
 public:
  PdfPageMaker maker() {
    return [this](const platform::OpenedFile& file) -> Result<PdfImage> {
      const auto& path = file.name;
      const int now = ++running_;
      struct Leave {
        std::atomic<int>& n;
        ~Leave() { --n; }
      } leave{running_};
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (now > 1 || running_ > 1) throw std::bad_alloc();
      if (path.filename() == fails_once_ && !failed_once_.exchange(true)) throw std::bad_alloc();
      if (path.filename() == never_fits_) throw std::bad_alloc();
      return PdfImage{{0xFF, 0xD8, 0xFF, 0xD9}, 1, 1};
    };
  }
  std::string fails_once_, never_fits_;

 private:
  std::atomic<int> running_{0};
  std::atomic<bool> failed_once_{false};
};

TEST(ImagePdf, LargePagesAreMadeOneAtATimeAndRetriedWhenShortOfMemory) {
  test::TempDir dir;
  std::vector<std::filesystem::path> paths;
  // Each inside every limit (110,000,000 pixels); only their headers matter here.
  for (int i = 0; i < 4; ++i) {
    paths.push_back(dir / ("big" + std::to_string(i) + ".png"));
    test::write_file(paths.back(), huge_png_header(10000, 11000));
  }
  {
    MemoryBoundPages pages;
    auto pdf = images_to_pdf_with(opened_all(paths), pages.maker());
    ASSERT_TRUE(pdf.ok()) << pdf.error().message();
    EXPECT_NE(text_of(*pdf).find("/Count 4"), std::string::npos);
  }
  {
    // Short of memory once: made again alone, and the document is whole.
    MemoryBoundPages pages;
    pages.fails_once_ = "big1.png";
    auto pdf = images_to_pdf_with(opened_all(paths), pages.maker());
    ASSERT_TRUE(pdf.ok()) << pdf.error().message();
    EXPECT_NE(text_of(*pdf).find("/Count 4"), std::string::npos);
  }
  {
    // Short of memory even alone: the image is too large, not unreadable.
    MemoryBoundPages pages;
    pages.never_fits_ = "big2.png";
    auto pdf = images_to_pdf_with(opened_all(paths), pages.maker());
    ASSERT_FALSE(pdf.ok());
    EXPECT_EQ(pdf.error().message(), "“big2.png”: The image is too large to convert.");
  }
}

TEST(ImagePdf, AnnouncedSizesOfEveryFormat) {
  test::TempDir dir;
  struct Case {
    const char* name;
    const char* convert_args;
    uint32_t width, height;
  } cases[] = {
      {"a.png", "-size 30x20 xc:red", 30, 20},  {"a.jpg", "-size 31x21 xc:red", 31, 21},
      {"a.webp", "-size 32x22 xc:red", 32, 22}, {"b.webp", "-size 32x22 xc:red -quality 50", 32, 22},
      {"a.tiff", "-size 33x23 xc:red", 33, 23}, {"a.gif", "-size 34x24 xc:red", 34, 24},
      {"a.bmp", "-size 35x25 xc:red", 35, 25},  {"b.bmp", "-size 35x25 xc:red BMP2:", 35, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string args = c.convert_args;
    std::string prefix;
    if (args.ends_with(":")) {
      prefix = args.substr(args.rfind(' ') + 1);
      args = args.substr(0, args.rfind(' '));
    }
    run("convert " + args + " " + prefix + (dir / c.name).string());
    const std::string head = test::read_file(dir / c.name);
    const auto header =
        platform::read_image_header({reinterpret_cast<const uint8_t*>(head.data()), head.size()});
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    EXPECT_GE(header->pixel_bytes, 3u);
  }
  EXPECT_FALSE(platform::read_image_header({}));
}

}  // namespace
}  // namespace tarnel::convert
