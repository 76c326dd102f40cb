// Camera data of photos: the date and time rules on tag texts, real tagged
// files of every container, the HEIF hint, and photos turned upright for OCR.
#include "extract/photo_metadata.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "documents.h"
#include "extract/extract.h"
#include "platform/imaging.h"
#include "platform/ocr.h"
#include "temp_dir.h"

namespace tarnel::extract {
namespace {

std::string show(const std::optional<PhotoMetadata>& m) {
  if (!m) return "none";
  return std::to_string(m->date.year) + "-" + std::to_string(*m->date.month) + "-" +
         std::to_string(*m->date.day) + " " + m->time.value_or("no time") + " " +
         m->camera.value_or("no camera");
}

TEST(PhotoMetadata, DateAndTimeRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"2023:08:15 14:05:09", "2023-8-15 14-05-09 M"},
      {"1989:06:01 10:00:00", "none"},
      {"1990:01:01", "1990-1-1 no time M"},
      {"2023:02:29 10:00:00", "none"},
      {"2024:02:29 10:00:00", "2024-2-29 10-00-00 M"},
      {"1900:02:29 10:00:00", "none"},
      {"2023:08:15 14:05", "2023-8-15 no time M"},
      {"2023:08:15 14:05:09.123+02:00", "2023-8-15 14-05-09 M"},
      {"2023:08:15 1a:05:09", "2023-8-15 no time M"},
      {"2023-08-15 14:05:09", "none"},
      {"0000:00:00 00:00:00", "none"},
      {"+2023:+8:15:99", "2023-8-15 no time M"},
      {"2023:-8:15", "none"},
      {"2023:8", "none"},
      {"99999999999:01:01", "none"},
      {"262143:01:01", "none"},
      {"262142:12:31", "262142-12-31 no time M"},
      {"", "none"},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(show(photo_metadata_from_tags(text, "M")), expected) << text;
  EXPECT_EQ(show(photo_metadata_from_tags("2023:08:15 14:05:09", "")), "2023-8-15 14-05-09 no camera");
  EXPECT_EQ(show(photo_metadata_from_tags("2023:08:15 14:05:09", std::nullopt)),
            "2023-8-15 14-05-09 no camera");
}

class PhotoFiles : public ::testing::Test {
 protected:
  // read_photo_metadata_here of the file opened as it is handed to a reader.
  static std::optional<PhotoMetadata> here(const std::filesystem::path& path) {
    auto file = platform::open_for_parsing(path);
    EXPECT_TRUE(file.ok()) << path;
    return file ? read_photo_metadata_here(*file) : std::nullopt;
  }
  std::filesystem::path photo(const std::string& name, const std::string& tags) {
    auto path = dir_ / name;
    test::run("convert -size 40x30 xc:red " + path.string());
    if (!tags.empty()) test::run("exiv2 " + tags + " " + path.string());
    return path;
  }
  test::TempDir dir_;
};

TEST_F(PhotoFiles, EveryContainer) {
  const std::string dto =
      "-M'set Exif.Photo.DateTimeOriginal Ascii 2023:08:15 14:05:09' -M'set Exif.Image.Model Ascii CAM-1'";
  auto jpg = photo("a.jpg", dto);
  EXPECT_EQ(show(here(jpg)), "2023-8-15 14-05-09 CAM-1");
  // DateTime only, with white space around the text.
  EXPECT_EQ(show(here(photo("b.jpg", "-M'set Exif.Image.DateTime Ascii  2019:12:31 23:59:59 '"))),
            "2019-12-31 23-59-59 no camera");
  // An early DateTimeOriginal wins over a later DateTime and refuses the photo.
  EXPECT_EQ(show(here(photo("c.jpg",
                            "-M'set Exif.Photo.DateTimeOriginal Ascii 1989:06:01 10:00:00' "
                            "-M'set Exif.Image.DateTime Ascii 2020:01:01 10:00:00'"))),
            "none");
  EXPECT_EQ(show(here(photo("d.tif", dto))), "2023-8-15 14-05-09 CAM-1");
  EXPECT_EQ(show(here(photo("e.png", dto))), "2023-8-15 14-05-09 CAM-1");
  // ImageMagick keeps a JPEG's EXIF as an eXIf chunk of the PNG; named .jpg,
  // it is still read as the PNG it is.
  test::run("convert " + jpg.string() + " png:" + (dir_ / "really-png.jpg").string());
  EXPECT_EQ(show(here(dir_ / "really-png.jpg")), "2023-8-15 14-05-09 CAM-1");
  test::run("convert " + jpg.string() + " " + (dir_ / "f.webp").string());
  EXPECT_EQ(show(here(dir_ / "f.webp")), "2023-8-15 14-05-09 CAM-1");
  // A HEIF photo (major brand heic) carries the JPEG's EXIF block as an item
  // of its own; through a reader process too, as the pipeline asks.
  test::run("heif-enc -q 50 " + jpg.string() + " -o " + (dir_ / "g.heic").string());
  ASSERT_EQ(test::read_file(dir_ / "g.heic").substr(4, 8), "ftypheic");
  EXPECT_EQ(show(here(dir_ / "g.heic")), "2023-8-15 14-05-09 CAM-1");
  EXPECT_EQ(show(read_photo_metadata(dir_ / "g.heic")), "2023-8-15 14-05-09 CAM-1");

  EXPECT_EQ(show(here(photo("plain.png", ""))), "none");
  test::write_file(dir_ / "junk.jpg",
                   "\xFF\xD8\xFF\xE1\x00\x10"
                   "Exif\0\0MM\0*garbage");
  EXPECT_EQ(show(here(dir_ / "junk.jpg")), "none");
  EXPECT_EQ(show(read_photo_metadata(dir_ / "missing.jpg")), "none");
  // Through a reader process, as the pipeline asks.
  EXPECT_EQ(show(read_photo_metadata(jpg)), "2023-8-15 14-05-09 CAM-1");
  EXPECT_EQ(show(read_photo_metadata(dir_ / "missing.jpg")), "none");
}

TEST_F(PhotoFiles, HeicHint) {
  const std::string plain = "This image couldn't be opened.";
  const std::pair<std::string, bool> cases[] = {
      {std::string("\0\0\0\x18"
                   "ftypheic\0\0\0\0",
                   16),
       true},
      {std::string("\0\0\0\x18"
                   "ftypmif1",
                   12),
       true},
      {std::string("\0\0\0\x18"
                   "ftypavif\0\0\0\0",
                   16),
       false},
      {std::string("\0\0\0\x18"
                   "ftypmp42\0\0\0\0",
                   16),
       false},
      {std::string("\0\0\0\x18"
                   "ftyp",
                   8),
       false},
  };
  int i = 0;
  for (const auto& [bytes, heif] : cases) {
    auto path = dir_ / ("h" + std::to_string(i++));
    test::write_file(path, bytes);
    std::string message = heic_open_error(path);
    EXPECT_EQ(message == plain, !heif) << message;
  }
  EXPECT_EQ(heic_open_error(dir_ / "missing"), plain);
}

TEST_F(PhotoFiles, RotatedPhotosAreReadUpright) {
  // The text is stored turned a quarter to the left; orientation 6 says to
  // turn it back to the right. A JPEG carries it in EXIF, a TIFF in its own
  // tag; the pictures are kept as they are, or are larger than the
  // recogniser's limit and scaled down first.
  struct Case {
    const char* ext;
    int pointsize, border;
    bool scaled;
  } cases[] = {
      {"jpg", 40, 0, false}, {"jpg", 200, 0, false},  {"jpg", 200, 500, true},
      {"tif", 40, 0, false}, {"tif", 160, 700, true},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.pointsize) + " " + std::to_string(c.border));
    auto text = test::make_text_image(dir_.path(), "t.png", "TOTAL AMOUNT 1234", c.pointsize);
    auto photo = dir_ / ("rot" + std::to_string(i++) + "." + c.ext);
    const std::string border = c.border ? " -bordercolor white -border " + std::to_string(c.border) : "";
    if (std::string(c.ext) == "tif") {
      test::run("convert " + text.string() + border + " -rotate -90 -orient RightTop " + photo.string());
    } else {
      test::run("convert " + text.string() + border + " -rotate -90 -quality 95 " + photo.string());
      test::run("exiv2 -M'set Exif.Image.Orientation Short 6' " + photo.string());
    }
    auto image = platform::decode_image_file(photo);
    ASSERT_TRUE(image.ok()) << image.error().display();
    EXPECT_EQ(std::max(image->width, image->height) > platform::OCR_MAX_DIMENSION, c.scaled);
    EXPECT_GT(image->width, image->height);  // upright: the line of text runs across
    auto o = extract_text(photo, FileKind::Image, std::filesystem::file_size(photo));
    ASSERT_TRUE(std::holds_alternative<ExtractedText>(o)) << std::get<ExtractFailure>(o).message;
    EXPECT_EQ(std::get<ExtractedText>(o).text, "TOTAL AMOUNT 1234\n");
  }
}

}  // namespace
}  // namespace tarnel::extract
