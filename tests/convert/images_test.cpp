// Loading images with the conversion limits and encoding the image targets;
// outputs are read back by ImageMagick.
#include "convert/images.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "tools.h"

namespace tarnel::convert {
namespace {

using testing::run;
using testing::save;

uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
  }
  return ~c;
}

void chunk(std::string& png, const char* type, const std::string& data) {
  std::string c;
  for (int s = 24; s >= 0; s -= 8) c += char(data.size() >> s);
  c += type;
  c += data;
  const uint32_t crc = crc32(reinterpret_cast<const uint8_t*>(c.data()) + 4, c.size() - 4);
  for (int s = 24; s >= 0; s -= 8) c += char(crc >> s);
  png += c;
}

}  // namespace

// A PNG whose header announces `w` × `h` RGB pixels; its pixel data is a
// stub, so only a decoder that trusts the header before allocating gets far.
std::string huge_png_header(uint32_t w, uint32_t h) {
  std::string png = "\x89PNG\r\n\x1A\n";
  std::string ihdr;
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr += char(v >> s);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  chunk(png, "IEND", "");
  return png;
}

namespace {

std::string identify(const std::filesystem::path& p, const char* format) {
  return run(std::string("identify -format '") + format + "' " + p.string()).out;
}

TEST(LoadImage, FitsInsideTwoThousandOnlyWhenAsked) {
  test::TempDir dir;
  struct Case {
    uint32_t w, h;
    bool fit;
    uint32_t ew, eh;
  } cases[] = {
      {3000, 2000, true, 2000, 1333}, {2001, 10, true, 2000, 10},      {2000, 2000, true, 2000, 2000},
      {1500, 1500, true, 1500, 1500}, {3000, 2000, false, 3000, 2000}, {10, 2600, true, 8, 2000},
  };
  // JPEG too: it may be decoded at a reduced scale first, the result must
  // be the same size.
  for (const char* ext : {"png", "jpg"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.fit ? " fit " : " ") + ext);
      auto path = dir / (std::to_string(c.w) + "x" + std::to_string(c.h) + "." + ext);
      if (!std::filesystem::exists(path))
        run("convert -size " + std::to_string(c.w) + "x" + std::to_string(c.h) + " gradient:teal-white " +
            path.string());
      auto img = load_image_limited(testing::opened(path), c.fit);
      ASSERT_TRUE(img.ok()) << img.error().message();
      EXPECT_EQ(img->width, c.ew);
      EXPECT_EQ(img->height, c.eh);
      EXPECT_EQ(img->pixels.size(), size_t(c.ew) * c.eh * img->pixel_bytes());
    }
  }
  // A turned photo is fitted upright.
  auto turned = dir / "turned.jpg";
  run("convert -size 4000x3000 gradient:red-blue " + turned.string());
  run("exiv2 -M'set Exif.Image.Orientation 6' " + turned.string());
  auto img = load_image_limited(testing::opened(turned), true);
  ASSERT_TRUE(img.ok());
  EXPECT_EQ(img->width, 1500u);
  EXPECT_EQ(img->height, 2000u);
}

TEST(LoadImage, FailuresAreTheUsersSentences) {
  test::TempDir dir;
  auto huge = dir / "huge.png";
  test::write_file(huge, huge_png_header(12001, 10000));
  auto notes = dir / "notes.jpg";
  test::write_file(notes, "just some text, not a picture");
  auto heic = dir / "broken.heic";
  test::write_file(heic, std::string("\0\0\0\x18"
                                     "ftypheic\0\0\0\0mif1heic"
                                     "garbage",
                                     31));
  auto cut = dir / "cut.heic";
  ASSERT_EQ(run("convert -size 64x48 gradient:red-blue " + cut.string()).status, 0);
  const std::string whole = test::read_file(cut);
  test::write_file(cut, whole.substr(0, whole.size() / 2));
  struct Case {
    std::filesystem::path path;
    const char* message;
  } cases[] = {
      {huge, "The image is too large to convert."},
      {notes, "This image couldn't be opened."},
      // A HEIF file whose content is broken, or a photo cut short, is
      // damaged: the decoder on this computer does read HEIC photos.
      {heic, "The image is damaged and could not be read."},
      {cut, "The image is damaged and could not be read."},
  };
  for (const auto& c : cases) {
    auto r = load_image_limited(testing::opened(c.path), false);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// libheif is opened when the first HEIF image is decoded, not with the
// program: where it is missing or cannot be loaded, a photo that decodes
// well elsewhere gets the HEIC sentence, and the program still starts. The
// test runs itself again with a file that is no library first on the
// linker's path under libheif's name (a program linked to libheif would
// not start at all).
TEST(LoadImage, HeicWithoutItsDecoderIsTheHeicSentence) {
  const std::string kHeicSentence =
      "This HEIC photo couldn't be opened: the HEIF decoder (libheif) on this computer cannot read it.";
  if (const char* photo = std::getenv("TARNEL_TEST_HEIC_WITHOUT_DECODER")) {
    auto r = load_image_limited(testing::opened(photo), false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), kHeicSentence);
    return;
  }
  test::TempDir dir;
  auto photo = dir / "photo.heic";
  ASSERT_EQ(run("convert -size 64x48 gradient:red-blue " + photo.string()).status, 0);
  ASSERT_TRUE(load_image_limited(testing::opened(photo), false).ok());
  std::filesystem::create_directory(dir / "lib");
  test::write_file(dir / "lib" / TARNEL_HEIF_SONAME, "not a library");
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  auto child = run("LD_LIBRARY_PATH=" + (dir / "lib").string() +
                   " TARNEL_TEST_HEIC_WITHOUT_DECODER=" + photo.string() + " " + self.string() +
                   " --gtest_filter=LoadImage.HeicWithoutItsDecoderIsTheHeicSentence");
  EXPECT_EQ(child.status, 0) << child.out;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

TEST(EncodeImage, TargetsKeepOrDropAlphaAsStored) {
  test::TempDir dir;
  auto clear = dir / "clear.png";
  run("convert -size 20x10 xc:none -fill red -draw 'rectangle 0,0 9,9' " + clear.string());
  // The same picture as a GIF (a transparent colour) and a 32-bit BMP.
  auto clear_gif = dir / "clear.gif";
  run("convert " + clear.string() + " " + clear_gif.string());
  auto clear_bmp = dir / "clear.bmp";
  run("convert " + clear.string() + " " + clear_bmp.string());
  auto opaque = dir / "opaque.png";
  run("convert -size 20x10 xc:red -alpha set -define png:color-type=6 " + opaque.string());
  auto grey16 = dir / "grey16.tiff";
  run("convert -size 20x10 gradient: -depth 16 -colorspace gray " + grey16.string());
  ASSERT_EQ(identify(opaque, "%A"), "True");
  struct Case {
    std::filesystem::path source;
    ConvertFormat target;
    const char* expect;  // identify's width, height, alpha and depth
  } cases[] = {
      {clear, ConvertFormat::Png, "20 10 True 8"},      {clear, ConvertFormat::Webp, "20 10 True 8"},
      {clear, ConvertFormat::Tiff, "20 10 True 8"},     {clear, ConvertFormat::Jpg, "20 10 False 8"},
      {opaque, ConvertFormat::Png, "20 10 False 8"},    {grey16, ConvertFormat::Png, "20 10 False 8"},
      {clear_gif, ConvertFormat::Png, "20 10 True 8"},  {clear_gif, ConvertFormat::Webp, "20 10 True 8"},
      {clear_gif, ConvertFormat::Tiff, "20 10 True 8"}, {clear_gif, ConvertFormat::Jpg, "20 10 False 8"},
      {clear_bmp, ConvertFormat::Png, "20 10 True 8"},  {clear_bmp, ConvertFormat::Jpg, "20 10 False 8"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.filename().string() + " to " + std::string(format_id(c.target)));
    auto img = load_image_limited(testing::opened(c.source), false);
    ASSERT_TRUE(img.ok()) << img.error().message();
    auto bytes = encode_image(*img, c.target);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message();
    auto out = dir / ("out" + std::to_string(n++) + "." + std::string(format_id(c.target)));
    save(out, *bytes);
    EXPECT_EQ(identify(out, "%w %h %A %z"), c.expect);
    if (c.source == grey16) {
      EXPECT_EQ(identify(out, "%[channels]"), "srgb");
    }
  }
  // The transparent half of each jpg became white, the red half stayed red.
  for (const char* name : {"out3.jpg", "out9.jpg", "out11.jpg"}) {
    SCOPED_TRACE(name);
    auto jpg = dir / name;
    EXPECT_EQ(identify(jpg, "%[fx:int(255*p{15,5}.r)] %[fx:int(255*p{15,5}.g)]"), "255 255");
    EXPECT_EQ(identify(jpg, "%[fx:p{4,5}.r>0.9 && p{4,5}.g<0.1]"), "1");
  }
}

TEST(EncodeImage, ThroughTheReaderAsInProcess) {
  test::TempDir dir;
  auto src = dir / "src.png";
  run("convert -size 64x48 gradient:red-blue " + src.string());
  for (ConvertFormat f : {ConvertFormat::Jpg, ConvertFormat::Png, ConvertFormat::Webp, ConvertFormat::Tiff}) {
    auto routed = convert_image(src, f);
    ASSERT_TRUE(routed.ok()) << routed.error().message();
    testing::expect_reader_agrees(routed, convert_image_here(testing::opened(src), f),
                                  std::string(format_id(f)));
  }
  auto refused = convert_image(src, ConvertFormat::Pdf);
  testing::expect_reader_agrees(refused, convert_image_here(testing::opened(src), ConvertFormat::Pdf), "pdf");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "This file can't be converted to that format.");
  auto missing = convert_image(dir / "gone.png", ConvertFormat::Png);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "This image couldn't be opened.");
}

TEST(EncodeImage, TransparentBlackIsWhiteInJpeg) {
  platform::DecodedImage img{8, 8, 4, platform::SampleType::U8, std::vector<uint8_t>(8 * 8 * 4, 0)};
  auto jpg = encode_jpeg(img, 85);
  ASSERT_TRUE(jpg.ok());
  auto back = platform::decode_image(*jpg, "jpg");
  ASSERT_TRUE(back.ok());
  for (uint8_t v : back->pixels) EXPECT_GE(v, 253);
}

TEST(EncodeImage, RefusalsAndEncoderLimits) {
  platform::DecodedImage small{4, 4, 3, platform::SampleType::U8, std::vector<uint8_t>(48, 1)};
  for (ConvertFormat f : {ConvertFormat::Pdf, ConvertFormat::Csv, ConvertFormat::Txt, ConvertFormat::Html}) {
    auto r = encode_image(small, f);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "This file can't be converted to that format.");
  }
  // 70,000 × 100 loads (7,000,000 pixels) but no JPEG can be that wide.
  test::TempDir dir;
  auto wide = dir / "wide.png";
  // (ImageMagick's policy refuses such a width, so our own encoder makes it.)
  platform::DecodedImage strip{70000, 100, 3, platform::SampleType::U8,
                               std::vector<uint8_t>(70000 * 100 * 3, 200)};
  save(wide, *platform::encode_png(strip));
  auto img = load_image_limited(testing::opened(wide), false);
  ASSERT_TRUE(img.ok()) << img.error().message();
  EXPECT_EQ(img->width, 70000u);
  auto jpg = encode_image(*img, ConvertFormat::Jpg);
  ASSERT_FALSE(jpg.ok());
  EXPECT_TRUE(jpg.error().message().starts_with("Couldn't save the image: ")) << jpg.error().message();
  EXPECT_GT(jpg.error().message().size(), std::string("Couldn't save the image: ").size());
}

}  // namespace
}  // namespace tarnel::convert
