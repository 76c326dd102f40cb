// Image decoding, orientation, scaling and encoding, checked against files
// that ImageMagick and exiv2 write and read.
#include "platform/imaging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "temp_dir.h"

namespace tarnel::platform {
namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

std::vector<uint8_t> bytes_of(const std::filesystem::path& p) {
  std::string s = test::read_file(p);
  return {s.begin(), s.end()};
}

// The RGB of pixel (x, y) as 8-bit samples.
std::array<int, 3> rgb_at(const DecodedImage& img, uint32_t x, uint32_t y) {
  DecodedImage rgb = to_8bit(img, 3);
  const uint8_t* p = rgb.pixels.data() + (size_t(y) * rgb.width + x) * 3;
  return {p[0], p[1], p[2]};
}

bool near(std::array<int, 3> a, std::array<int, 3> b, int tol = 12) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tol) return false;
  return true;
}

TEST(ImageDecode, EveryFormatDecodesWithItsSize) {
  test::TempDir dir;
  for (const char* ext : {"jpg", "png", "webp", "tiff", "gif", "bmp", "heic"}) {
    SCOPED_TRACE(ext);
    auto path = dir / (std::string("red.") + ext);
    run("convert -size 30x20 xc:'#ff0000' " + path.string());
    ASSERT_TRUE(std::filesystem::exists(path));
    auto img = decode_image_file(path);
    ASSERT_TRUE(img.ok()) << img.error().display();
    EXPECT_EQ(img->width, 30u);
    EXPECT_EQ(img->height, 20u);
    EXPECT_TRUE(near(rgb_at(*img, 15, 10), {255, 0, 0}));
  }
}

TEST(ImageDecode, LayoutsAreKept) {
  test::TempDir dir;
  struct Case {
    const char* args;
    const char* format;  // ImageMagick's output format
    uint8_t channels;
    SampleType sample;
    int alpha = -1;  // the 8-bit alpha of the first pixel, when the layout has one
  } cases[] = {
      {"-size 4x3 xc:'gray(33.3%)' -depth 16 -define png:bit-depth=16 -define png:color-type=0", "PNG", 1,
       SampleType::U16},
      {"-size 4x3 xc:'rgba(0,0,255,0.5)' -define png:color-type=6", "PNG", 4, SampleType::U8, 128},
      {"-size 4x3 xc:blue -define png:color-type=2", "PNG", 3, SampleType::U8},
      {"-size 4x3 xc:'gray(33.3%)' -depth 16 -colorspace gray -compress lzw", "TIFF", 1, SampleType::U16},
      {"-size 4x3 xc:'rgba(10,20,30,0.5)' -depth 8", "TIFF", 4, SampleType::U8, 128},
      // A GIF's transparent colour and a BMP's alpha channel stay transparent.
      {"-size 4x3 xc:none -fill red -draw 'point 2,1'", "GIF", 4, SampleType::U8, 0},
      {"-size 4x3 xc:'rgba(0,0,255,0.5)'", "BMP", 4, SampleType::U8, 128},
      // 16-bit bit fields, which leptonica refused.
      {"-size 4x3 xc:green -define bmp:subtype=RGB565", "BMP", 3, SampleType::U8},
      {"-size 4x3 xc:green -type TrueColor", "BMP3", 3, SampleType::U8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.args);
    auto path = dir / "layout";
    std::filesystem::remove(path);
    run(std::string("convert ") + c.args + " " + c.format + ":" + path.string());
    auto img = decode_image_file(path);
    ASSERT_TRUE(img.ok()) << img.error().display();
    EXPECT_EQ(img->channels, c.channels);
    EXPECT_EQ(img->sample, c.sample);
    EXPECT_EQ(img->pixels.size(), 4u * 3 * img->pixel_bytes());
    if (c.alpha >= 0) {
      EXPECT_NEAR(to_8bit(*img, 4).pixels[3], c.alpha, 1);
    }
  }
}

TEST(ImageDecode, SignatureWinsOverExtension) {
  test::TempDir dir;
  auto path = dir / "photo.png";
  run("convert -size 8x6 xc:green JPG:" + path.string());
  auto img = decode_image_file(path);
  ASSERT_TRUE(img.ok()) << img.error().display();
  EXPECT_EQ(img->channels, 3);
  EXPECT_EQ(img->width, 8u);
}

// A TIFF-structured EXIF block holding only the orientation tag.
std::vector<uint8_t> exif_block(int orientation) {
  return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0};
}

uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
  }
  return ~c;
}

// Puts an eXIf chunk right after the IHDR chunk of a PNG file (exiv2 writes
// EXIF into PNG text chunks, which decoders do not read as orientation).
void add_png_exif(const std::filesystem::path& path, int orientation) {
  std::string png = test::read_file(path);
  const auto exif = exif_block(orientation);
  std::vector<uint8_t> chunk = {0, 0, 0, uint8_t(exif.size()), 'e', 'X', 'I', 'f'};
  chunk.insert(chunk.end(), exif.begin(), exif.end());
  const uint32_t crc = crc32(chunk.data() + 4, chunk.size() - 4);
  for (int s = 24; s >= 0; s -= 8) chunk.push_back(uint8_t(crc >> s));
  png.insert(33, std::string(chunk.begin(), chunk.end()));
  std::filesystem::remove(path);
  test::write_file(path, png);
}

// A 40 × 20 picture, red on the left half and blue on the right, tagged so
// that it must be turned before it is shown.
TEST(ImageDecode, ExifOrientationIsUndone) {
  test::TempDir dir;
  struct Case {
    const char* ext;
    int orientation;
    uint32_t w, h;
    std::array<int, 3> top_left, bottom_right;
  } cases[] = {
      {"jpg", 6, 20, 40, {255, 0, 0}, {0, 0, 255}},  // 90° clockwise: left half goes on top
      {"jpg", 8, 20, 40, {0, 0, 255}, {255, 0, 0}},  // 90° counter-clockwise
      {"jpg", 3, 40, 20, {0, 0, 255}, {255, 0, 0}},  {"png", 6, 20, 40, {255, 0, 0}, {0, 0, 255}},
      {"webp", 6, 20, 40, {255, 0, 0}, {0, 0, 255}}, {"tiff", 6, 20, 40, {255, 0, 0}, {0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.orientation));
    auto path = dir / (std::string("o.") + c.ext);
    std::filesystem::remove(path);
    run("convert -size 20x20 xc:red -size 20x20 xc:blue +append " + path.string());
    if (std::string(c.ext) == "png") {
      add_png_exif(path, c.orientation);
    } else if (std::string(c.ext) == "tiff") {
      run("convert " + path.string() + " -orient " +
          (c.orientation == 6 ? std::string("RightTop") : std::string("TopLeft")) + " " + path.string());
    } else {
      run("exiv2 -M'set Exif.Image.Orientation " + std::to_string(c.orientation) + "' " + path.string());
    }
    auto img = decode_image_file(path);
    ASSERT_TRUE(img.ok()) << img.error().display();
    EXPECT_EQ(img->width, c.w);
    EXPECT_EQ(img->height, c.h);
    EXPECT_TRUE(near(rgb_at(*img, 1, 1), c.top_left));
    EXPECT_TRUE(near(rgb_at(*img, img->width - 2, img->height - 2), c.bottom_right));
  }
}

TEST(ImageDecode, PixelLimitIsCheckedFromTheHeader) {
  test::TempDir dir;
  for (const char* ext : {"jpg", "png", "webp", "tiff", "gif", "bmp", "heic"}) {
    SCOPED_TRACE(ext);
    auto path = dir / (std::string("p.") + ext);
    run("convert -size 30x20 xc:white " + path.string());
    DecodeLimits exact;
    exact.max_pixels = 600;
    EXPECT_TRUE(decode_image_file(path, exact).ok());
    DecodeLimits under;
    under.max_pixels = 599;
    auto refused = decode_image_file(path, under);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), kImageTooLarge);
    EXPECT_EQ(refused.error().cause(), AppError::Cause::ImageTooLarge);
    DecodeLimits bytes;
    bytes.max_pixel_bytes = 100;
    EXPECT_FALSE(decode_image_file(path, bytes).ok());
  }
}

TEST(ImageDecode, SixteenBitImagesOverTheMemoryLimitAreReadAtEightBits) {
  test::TempDir dir;
  for (const char* fmt : {"PNG", "TIFF"}) {
    SCOPED_TRACE(fmt);
    auto path = dir / (std::string("deep.") + fmt);
    run("convert -size 10x10 gradient:red-blue -depth 16 " + std::string(fmt) + ":" + path.string());
    // 10 × 10 RGB at 16 bits is 600 bytes, at 8 bits 300 (400 for RGBA).
    DecodeLimits roomy;
    roomy.max_pixel_bytes = 600;
    auto deep = decode_image_file(path, roomy);
    ASSERT_TRUE(deep.ok()) << deep.error().display();
    EXPECT_EQ(deep->sample, SampleType::U16);
    DecodeLimits tight;
    tight.max_pixel_bytes = 400;
    auto shallow = decode_image_file(path, tight);
    ASSERT_TRUE(shallow.ok()) << shallow.error().display();
    EXPECT_EQ(shallow->sample, SampleType::U8);
    EXPECT_TRUE(near(rgb_at(*shallow, 5, 5), rgb_at(*deep, 5, 5), 2));
  }
}

TEST(ImageDecode, DamagedAndMissingFilesFailCleanly) {
  test::TempDir dir;
  auto good = dir / "g.png";
  run("convert -size 64x64 plasma:fractal " + good.string());
  auto bytes = bytes_of(good);
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
  EXPECT_FALSE(decode_image(cut, "png").ok());
  std::vector<uint8_t> noise(4096);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 % 251);
  EXPECT_FALSE(decode_image(noise, "jpg").ok());
  EXPECT_FALSE(decode_image({}, "tiff").ok());
  EXPECT_FALSE(decode_image_file(dir / "missing.jpg").ok());
  EXPECT_FALSE(decode_image_file(dir.path()).ok());  // a folder
}

// What an interrupted download leaves: libjpeg only warns where the data
// ends and would fill the rest with grey, and gdk-pixbuf fills the rows a
// BMP lacks, so the cut must be looked for; but a file that lacks only what
// follows its last row (a JPEG's end marker, which some encoders and cut
// uploads leave out) holds the whole image and is read.
TEST(ImageDecode, AnImageIsReadWholeOrRefusedWhenRowsAreMissing) {
  test::TempDir dir;
  // Where the file is cut: after `Bytes` bytes, in its middle, in its last
  // twentieth (the last rows), or just its last `bytes` bytes dropped.
  enum class Cut { Bytes, Half, LastRows, Tail };
  const char* const kRle = "-size 120x90 plasma:fractal -colors 16 -compress RLE BMP3:";
  const struct {
    const char* name;
    const char* make;  // what ImageMagick makes it from, its output's path last
    Cut cut;
    size_t bytes;
    bool whole;
  } cases[] = {
      {"scan.jpg", "-size 800x600 plasma:fractal -quality 90 ", Cut::Bytes, 2000, false},
      {"progressive.jpg", "-size 800x600 plasma:fractal -interlace Plane ", Cut::Half, 0, false},
      {"scan.png", "-size 200x150 plasma:fractal ", Cut::Half, 0, false},
      {"scan.jpg", "-size 800x600 plasma:fractal -quality 90 ", Cut::Tail, 2, true},
      {"progressive.jpg", "-size 800x600 plasma:fractal -interlace Plane ", Cut::Tail, 2, true},
      {"grey.jpg", "-size 300x200 plasma:fractal -colorspace Gray ", Cut::Tail, 2, true},
      // Run-length BMPs with the image size left 0 in the header, as many
      // writers leave it: the runs say where the rows end.
      {"runs.bmp", kRle, Cut::Half, 0, false},
      {"runs.bmp", kRle, Cut::LastRows, 0, false},
      {"runs.bmp", kRle, Cut::Tail, 1, true},  // the end-of-image mark's last byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" cut ") + std::to_string(int(c.cut)));
    const auto path = dir / c.name;
    run(std::string("convert ") + c.make + path.string());
    auto bytes = bytes_of(path);
    if (std::string_view(c.name).ends_with(".bmp")) {
      ASSERT_EQ(bytes[30], 1) << "not an RLE8 image";
      std::fill(bytes.begin() + 34, bytes.begin() + 38, uint8_t(0));
    }
    auto full = decode_image(bytes, "");
    ASSERT_TRUE(full.ok()) << full.error().display();
    const size_t keep = c.cut == Cut::Bytes      ? c.bytes
                        : c.cut == Cut::Half     ? bytes.size() / 2
                        : c.cut == Cut::LastRows ? bytes.size() - bytes.size() / 20
                                                 : bytes.size() - c.bytes;
    ASSERT_LT(keep, bytes.size());
    auto cut = decode_image({bytes.data(), keep}, "");
    if (c.whole) {
      ASSERT_TRUE(cut.ok()) << cut.error().display();
      EXPECT_EQ(cut->pixels, full->pixels);
    } else {
      ASSERT_FALSE(cut.ok()) << cut->width << " x " << cut->height;
      EXPECT_EQ(cut.error().message(), kImageDamaged);
    }
  }
}

TEST(ImageDecode, EveryCutOfEveryFormatFailsOrDecodesWhatIsWhole) {
  // Truncated files are what interrupted downloads leave: each decoder must
  // refuse them without crashing or hanging. Only a PNG or TIFF cut in what
  // follows the pixels (text chunks, the last tags' values) still decodes;
  // the others hold nothing after their pixels.
  test::TempDir dir;
  for (const char* ext : {"jpg", "png", "webp", "tiff", "gif", "bmp", "heic"}) {
    SCOPED_TRACE(ext);
    auto path = dir / (std::string("cut.") + ext);
    run("convert -size 24x16 plasma:fractal " + path.string());
    const auto bytes = bytes_of(path);
    ASSERT_FALSE(bytes.empty());
    for (size_t n = 0; n < bytes.size(); n += std::max<size_t>(1, bytes.size() / 97)) {
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
      auto r = decode_image(cut, ext);
      if (r.ok()) {
        // A JPEG cut in its two-byte end marker has every row.
        const bool jpeg_whole = ext == std::string("jpg") && n + 2 >= bytes.size();
        EXPECT_TRUE(ext == std::string("png") || ext == std::string("tiff") || jpeg_whole)
            << "a cut at " << n << " decoded";
        EXPECT_EQ(r->pixels.size(), size_t(r->width) * r->height * r->pixel_bytes());
      }
    }
  }
}

TEST(ImageOrientation, ExifBlocksOfBothByteOrders) {
  // Minimal TIFF headers with one IFD entry for tag 0x0112.
  const std::vector<uint8_t> le = exif_block(6);
  const std::vector<uint8_t> be = {'M',  'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01,
                                   0x12, 0,   3, 0,  0, 0, 1, 0, 8, 0, 0};
  EXPECT_EQ(exif_orientation(le), 6);
  EXPECT_EQ(exif_orientation(be), 8);
  std::vector<uint8_t> with_header = {'E', 'x', 'i', 'f', 0, 0};
  with_header.insert(with_header.end(), le.begin(), le.end());
  EXPECT_EQ(exif_orientation(with_header), 6);
  std::vector<uint8_t> bad = le;
  bad[18] = 9;  // not an orientation
  EXPECT_EQ(exif_orientation(bad), 0);
  EXPECT_EQ(exif_orientation(std::vector<uint8_t>(le.begin(), le.begin() + 15)), 0);  // cut inside the entry
}

TEST(ImageOrientation, AllEightOrientationsOfATwoByThree) {
  // Pixels numbered 0..5 row by row: 0 1 / 2 3 / 4 5 (width 2, height 3).
  DecodedImage img{2, 3, 1, SampleType::U8, {0, 1, 2, 3, 4, 5}};
  struct Case {
    int o;
    uint32_t w;
    std::vector<uint8_t> px;
  } cases[] = {
      {1, 2, {0, 1, 2, 3, 4, 5}}, {2, 2, {1, 0, 3, 2, 5, 4}}, {3, 2, {5, 4, 3, 2, 1, 0}},
      {4, 2, {4, 5, 2, 3, 0, 1}}, {5, 3, {0, 2, 4, 1, 3, 5}}, {6, 3, {4, 2, 0, 5, 3, 1}},
      {7, 3, {5, 3, 1, 4, 2, 0}}, {8, 3, {1, 3, 5, 0, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.o);
    auto out = apply_orientation(img, c.o);
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(out.pixels, c.px);
  }
}

TEST(ImageResize, KeepsFlatColourAndLayout) {
  DecodedImage img{300, 200, 4, SampleType::U8, {}};
  img.pixels.resize(300 * 200 * 4);
  for (size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = 10;
    img.pixels[i + 1] = 200;
    img.pixels[i + 2] = 255;
    img.pixels[i + 3] = 128;
  }
  for (auto [w, h] : {std::pair{200u, 133u}, {450u, 300u}, {1u, 1u}}) {
    auto out = resize_catmull_rom(img, w, h);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    ASSERT_EQ(out.pixels.size(), size_t(w) * h * 4);
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
      ASSERT_EQ(out.pixels[i], 10);
      ASSERT_EQ(out.pixels[i + 1], 200);
      ASSERT_EQ(out.pixels[i + 2], 255);
      ASSERT_EQ(out.pixels[i + 3], 128);
    }
  }
}

TEST(ImageResize, ShrinkAveragesStripes) {
  // Alternate black and white columns shrunk 4:1 come out mid grey, not
  // whichever column a point sampler would hit.
  DecodedImage img{400, 4, 1, SampleType::U8, std::vector<uint8_t>(1600)};
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = (i % 2) ? 255 : 0;
  auto out = resize_catmull_rom(img, 100, 1);
  for (uint32_t x = 2; x < 98; ++x) EXPECT_NEAR(out.pixels[x], 128, 6) << x;
}

TEST(ImageConvert, SixteenBitGreyBecomesEightBitRgb) {
  DecodedImage grey{2, 1, 1, SampleType::U16, std::vector<uint8_t>(4)};
  const uint16_t v[2] = {65535, 32896};
  std::memcpy(grey.pixels.data(), v, 4);
  auto rgb = to_8bit(grey, 3);
  EXPECT_EQ(rgb.pixels, (std::vector<uint8_t>{255, 255, 255, 128, 128, 128}));
  auto rgba = to_8bit(grey, 4);
  EXPECT_EQ(rgba.pixels[3], 255);
}

TEST(ImageEncode, OutputsReadBackByImageMagick) {
  test::TempDir dir;
  DecodedImage rgba{33, 17, 4, SampleType::U8, std::vector<uint8_t>(33 * 17 * 4)};
  for (size_t i = 0; i < rgba.pixels.size(); ++i)
    rgba.pixels[i] = uint8_t(i % 4 == 3 ? (i / 4) % 256 : i % 200);
  DecodedImage rgb = to_8bit(rgba, 3);
  const DecodedImage rgba_before = rgba, rgb_before = rgb;
  struct Case {
    const char* name;
    Result<std::vector<uint8_t>> bytes;
    const char* alpha;
  } cases[] = {
      {"a.png", encode_png(rgba), "True"},
      {"b.png", encode_png(rgb), "False"},
      {"c.webp", encode_webp_lossless(rgba), "True"},
      {"d.webp", encode_webp_lossless(rgb), "False"},
      {"e.tiff", encode_tiff(rgba), "True"},
      {"f.tiff", encode_tiff(rgb), "False"},
      {"g.jpg", encode_jpeg_rgb(rgb, 90), "False"},
  };
  EXPECT_TRUE(rgba.pixels == rgba_before.pixels);
  EXPECT_TRUE(rgb.pixels == rgb_before.pixels);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.bytes.ok()) << c.bytes.error().display();
    auto path = dir / c.name;
    test::write_file(path, std::string_view(reinterpret_cast<const char*>(c.bytes->data()), c.bytes->size()));
    EXPECT_EQ(run("identify -format '%w %h %A' " + path.string()), std::string("33 17 ") + c.alpha);
    // The encoders leave their input alone, and lossless formats round-trip exactly through our own decoder.
    auto back = decode_image_file(path);
    ASSERT_TRUE(back.ok()) << back.error().display();
    if (std::string(c.name).find(".jpg") == std::string::npos) {
      const DecodedImage& want = std::string(c.alpha) == "True" ? rgba_before : rgb_before;
      EXPECT_EQ(back->channels, want.channels);
      EXPECT_TRUE(back->pixels == want.pixels);
    }
  }
}

TEST(ImageEncode, JpegHeaderAndSampling) {
  test::TempDir dir;
  DecodedImage rgb{16, 16, 3, SampleType::U8, std::vector<uint8_t>(16 * 16 * 3, 90)};
  auto jpg = encode_jpeg_rgb(rgb, 85);
  ASSERT_TRUE(jpg.ok());
  auto path = dir / "s.jpg";
  test::write_file(path, std::string_view(reinterpret_cast<const char*>(jpg->data()), jpg->size()));
  EXPECT_EQ(run("identify -format '%[jpeg:sampling-factor] %Q %[colorspace]' " + path.string()),
            "1x1,1x1,1x1 85 sRGB");
  EXPECT_EQ(std::string(jpg->begin() + 6, jpg->begin() + 11), std::string("JFIF\0", 5));
}

TEST(ImageEncode, EncoderLimitsGiveReasons) {
  DecodedImage wide{70000, 1, 3, SampleType::U8, std::vector<uint8_t>(70000 * 3)};
  auto jpg = encode_jpeg_rgb(wide, 90);
  ASSERT_FALSE(jpg.ok());
  EXPECT_FALSE(jpg.error().message().empty());
  auto webp = encode_webp_lossless(wide);
  ASSERT_FALSE(webp.ok());
  EXPECT_FALSE(webp.error().message().empty());
  DecodedImage zero{0, 0, 3, SampleType::U8, {}};
  EXPECT_FALSE(encode_jpeg_rgb(zero, 90).ok());
}

}  // namespace
}  // namespace tarnel::platform
