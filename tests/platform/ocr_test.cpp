// The OCR layer's rules that do not need a recognition run: scoring, the
// choice between readings, the language of a locale, the installed languages
// and their order, and the message when none is installed. Recognition
// itself is tested through the reader process in the extraction tests.
#include "platform/ocr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "temp_dir.h"

namespace tarnel::platform {
namespace {

// Sets an environment variable for one scope, restoring it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Ocr, TextScoreWeighsLettersAndDigitsByScript) {
  const std::pair<const char*, double> cases[] = {
      {"Total 12,50 EUR\n", 12},
      {"\xC2\xB2\xC2\xBD", 2},                         // ² ½: No
      {"\xE2\x85\xA0", 1},                             // Ⅰ: Nl
      {"- \xE2\x82\xAC $ \n\t.", 0},                   // hyphen, euro, dollar, spaces
      {"\xC3\xA9t\xC3\xA9 \xC3\x9F", 4},               // été ß: Latin letters 1
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 8.25},  // 日本語: Han 2.75
      {"\xE3\x81\x95\xE3\x82\xAF\xE3\x83\xBC", 4.5},   // さクー: kana 1.5
      {"\xE3\x83\xBB", 0},                             // ・ (katakana middle dot): punctuation
      {"\xED\x95\xA9\xEA\xB3\x84", 5},                 // 합계: Hangul syllables 2.5
      {"\xE3\x85\x81", 1},                             // ㅁ: a jamo on its own counts 1
      {"2025\xE5\xB9\xB4", 6.75},                      // 2025年: digits 1
      {"\xEF\xBC\x91", 1},                             // １ (fullwidth): a digit
      {"", 0},
  };
  for (auto [text, score] : cases) EXPECT_EQ(text_score(text), score) << text;
}

TEST(Ocr, TheSurestReadingsCompeteByScore) {
  struct Case {
    const char* what;
    std::vector<OcrReading> readings;
    std::optional<size_t> best;
  };
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"no letter or digit", {{"-- .", 0, 90}, {"", 0, 0}}, std::nullopt},
      {"equal scores: the earlier", {{"a", 80, 90}, {"b", 80, 95}}, 0},
      {"more letters at a confidence within the margin", {{"a", 80, 95}, {"b", 81, 75}}, 1},
      {"just outside the margin", {{"a", 80, 95}, {"b", 120, 74}}, 0},
      // A surer later reading puts an earlier best out of the running and
      // brings back the one before it.
      {"put out by a later one", {{"a", 80, 70}, {"b", 100, 55}, {"c", 60, 90}}, 0},
      // A reading without letters or digits is never the surest.
      {"blank but sure", {{"-- .", 0, 96}, {"b", 3, 60}}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(best_reading(c.readings), c.best) << c.what;
}

TEST(Ocr, LanguageOfALocale) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"fr_FR.UTF-8", "fra"},     {"de_DE@euro", "deu"},      {"en", "eng"},
      {"pt_BR.utf8", "por"},      {"zh_CN.UTF-8", "chi_sim"}, {"zh_TW", "chi_tra"},
      {"zh_HK.UTF-8", "chi_tra"}, {"ja_JP", "jpn"},           {"C", std::nullopt},
      {"POSIX", std::nullopt},    {"C.UTF-8", std::nullopt},  {"", std::nullopt},
  };
  for (const auto& [locale, lang] : cases) EXPECT_EQ(ocr_language_for_locale(locale), lang) << locale;
}

TEST(Ocr, InstalledLanguagesInTheProgramsOrder) {
  test::TempDir dir;
  for (auto name : {"kor", "osd", "equ", "abc", "eng", "deu", "fra"})
    test::write_file(dir / (std::string(name) + ".traineddata"), "");
  test::write_file(dir / "notes.txt", "");
  ScopedEnv prefix("TESSDATA_PREFIX", dir.path().c_str());
  EXPECT_EQ(installed_ocr_languages(), (std::vector<std::string>{"eng", "fra", "deu", "kor", "abc"}));

  // The user's language comes first; LANGUAGE is a list, the first that is
  // installed wins; then only the first set of LC_ALL, LC_MESSAGES, LANG.
  ScopedEnv language("LANGUAGE", "it:de_AT");
  ScopedEnv lc_all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", nullptr);
  ScopedEnv lang("LANG", "fr_FR.UTF-8");
  EXPECT_EQ(user_ocr_language(), "deu");
  OcrEngines engines;
  EXPECT_EQ(engines.engine_languages(), (std::vector<std::string>{"deu", "eng", "fra", "deu", "kor"}));
  ScopedEnv no_language("LANGUAGE", nullptr);
  EXPECT_EQ(user_ocr_language(), "fra");
  ScopedEnv c_locale("LC_ALL", "C");
  EXPECT_EQ(user_ocr_language(), std::nullopt);
}

TEST(Ocr, NoLanguageInstalled) {
  test::TempDir dir;
  ScopedEnv prefix("TESSDATA_PREFIX", dir.path().c_str());
  Pixmap blank{8, 8, 8, PixelFormat::Gray8, std::vector<uint8_t>(64, 255)};
  OcrEngines engines;
  auto r = engines.recognize(blank);
  ASSERT_TRUE(std::holds_alternative<OcrFailure>(r));
  EXPECT_EQ(std::get<OcrFailure>(r).message, OCR_NO_LANGUAGE_MESSAGE);
}

}  // namespace
}  // namespace tarnel::platform
