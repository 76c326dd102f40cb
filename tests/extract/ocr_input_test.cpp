// The size an image is handed to the recogniser at, and the order in which
// the languages read it: the first reading above the stop score ends the loop.
#include "extract/ocr_input.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>

#include "documents.h"
#include "temp_dir.h"

namespace tarnel::extract {
namespace {

TEST(OcrScaledSize, ScalesOnlyPastTheLimitAndTruncates) {
  struct Case {
    uint32_t w, h, out_w, out_h;
  };
  const Case cases[] = {
      {4000, 3000, 2600, 1950}, {3001, 2000, 2600, 1732},  // 1732.755... truncated
      {2600, 2600, 2600, 2600}, {2600, 100, 2600, 100},    // a side equal to the limit is kept
      {2601, 10, 2600, 9},      {10, 5200, 5, 2600},      {100000, 1, 2600, 0},
  };
  for (const auto& c : cases) {
    auto s = ocr_scaled_size(c.w, c.h, 2600);
    EXPECT_EQ(s.width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.out_h) << c.w << "x" << c.h;
  }
}

// Sets environment variables for one scope, restoring them afterwards.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The reading of `image` with only `languages` installed (links to the
// system's traineddata in a folder of their own), the user's language
// being `locale`'s.
std::string read_with(const test::TempDir& dir, const std::filesystem::path& image,
                      std::initializer_list<const char*> languages, const char* locale) {
  std::string folder_name = locale;
  for (const char* l : languages) folder_name += std::string("-") + l;
  const auto folder = dir / folder_name;
  std::filesystem::create_directories(folder);
  for (const char* l : languages) {
    const std::string name = std::string(l) + ".traineddata";
    std::error_code ec;
    std::filesystem::create_symlink(platform::tessdata_folder() / name, folder / name, ec);
  }
  ScopedEnv env;
  env.set("TESSDATA_PREFIX", folder.c_str());
  env.set("LANG", locale);
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.set(name, nullptr);
  platform::OcrEngines engines;
  auto r = ocr_image(test::read_file(image), engines);
  if (auto* f = std::get_if<OcrInputFailure>(&r)) return "FAIL: " + f->message;
  return std::get<std::string>(r);
}

// The languages are read in turn and the loop ends at the first reading that
// scores above 200 when Tesseract is sure of it. Korean, the user's language
// here, reads an English page as Hangul, jamo and digits, in the first case
// more than 200 letters' worth, but far less surely than English, which
// comes second: English is read too, and its reading kept.
// A photo cut short is damaged, said in the program's words, which the
// page translates, never in the decoder's English ("Invalid input: …").
TEST(DecodeForOcr, ACutPhotoIsDamagedInTheProgramsWords) {
  test::TempDir dir;
  const auto photo = dir / "photo.heic";
  test::run("convert -size 64x48 gradient:red-blue " + photo.string());
  const std::string whole = test::read_file(photo);
  const auto decoded = decode_for_ocr(whole.substr(0, whole.size() / 2));
  ASSERT_TRUE(std::holds_alternative<OcrInputFailure>(decoded));
  EXPECT_EQ(std::get<OcrInputFailure>(decoded).message,
            "OCR failed: the image appears to be damaged and could not be read");
}

TEST(OcrLanguages, OnlyASureReadingAbove200EndsTheLoop) {
  test::TempDir dir;
  struct Case {
    const char* text;
    bool above;  // Korean reads more than 200 letters and digits
  };
  const Case cases[] = {
      {"Invoice from the Example Supply Company for office chairs and desks delivered in March with the "
       "total amount due at the end of the month and payment terms of thirty days net, thank you for your "
       "business and see you again soon with more orders of paper, pens and folders for the new office",
       true},
      {"Invoice from the Example Supply Company for office chairs and desks delivered in March with the "
       "total amount due at the end of the month and payment terms of thirty days net, thank you for your "
       "business and see you again soon with more orders of paper",
       false},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.above ? "above 200" : "at most 200");
    const auto image = test::make_text_image(dir / ("page" + std::to_string(i++)), "page.png", c.text);
    const std::string korean = read_with(dir, image, {"kor"}, "C");
    const std::string english = read_with(dir, image, {"eng"}, "C");
    // What the case needs of the two languages.
    ASSERT_EQ(platform::text_score(korean) > platform::OCR_ENOUGH_SCORE, c.above) << korean;
    ASSERT_GT(platform::text_score(english), platform::text_score(korean)) << english;
    const std::string both = read_with(dir, image, {"eng", "kor"}, "ko_KR.UTF-8");
    EXPECT_EQ(both, english);
  }
}

}  // namespace
}  // namespace tarnel::extract
