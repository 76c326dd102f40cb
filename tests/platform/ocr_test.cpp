// The OCR layer: scoring, the choice between readings, the language of a
// locale, the installed languages and their order, the message when none is
// installed, receipt photos in each script read with the user's language,
// and pages of Han read as Japanese or Chinese whatever the user's language
// (real Tesseract engines, images drawn by ImageMagick).
#include "platform/ocr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "common/unicode.h"
#include "documents.h"
#include "platform/imaging.h"
#include "rules/analyze.h"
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

TEST(Ocr, TheSurestReadingsCompeteByScoreThenScriptAndConfidence) {
  struct Case {
    const char* what;
    std::vector<OcrReading> readings;
    std::optional<size_t> best;
  };
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"no letter or digit", {{"-- .", 0, 90}, {"", 0, 0}}, std::nullopt},
      {"equal scores and confidences: the earlier", {{"a", 80, 90}, {"b", 80, 90}}, 0},
      {"more letters at a confidence within the margin", {{"a", 80, 95}, {"b", 90, 75}}, 1},
      // Within 2 % of the highest score the scores tie: the first reading
      // (the user's language) in its engine's script, else one in its
      // engine's script, then the surer one. The Japanese engine's reading
      // of a German page, the English, Spanish and German ones.
      {"a tie: the first", {{"a", 80, 90}, {"b", 80, 95}}, 0},
      {"a near tie: the first", {{"a", 390, 91}, {"b", 394, 94}}, 0},
      {"a tie: its engine's script first, then the surer",
       {{"jpn", 390, 85, false}, {"eng", 390, 92}, {"spa", 394, 91}, {"deu", 390, 94}},
       3},
      // The engine of the language the page's words are in wins a tie, the
      // user's first reading included (the English engine's reading of a
      // German page has no umlauts); not a reading outside the tie.
      {"a tie: the page's language first", {{"eng", 394, 93}, {"deu", 390, 91, true, true}}, 1},
      {"the page's language, in another script: the first",
       {{"eng", 394, 93}, {"deu", 390, 91, false, true}},
       0},
      {"the page's language with fewer letters: the first",
       {{"eng", 394, 93}, {"deu", 300, 95, true, true}},
       0},
      {"the first out of the running: the surer", {{"kor", 417, 49}, {"a", 394, 91}, {"b", 390, 94}}, 2},
      {"another script, surer but tied", {{"a", 100, 95, false}, {"b", 99, 90}}, 1},
      {"another script with more letters", {{"a", 100, 90}, {"b", 103, 85, false}}, 1},
      {"just outside the margin", {{"a", 80, 95}, {"b", 120, 74}}, 0},
      // A surer later reading puts an earlier best out of the running and
      // brings back the one before it.
      {"put out by a later one", {{"a", 80, 70}, {"b", 100, 55}, {"c", 60, 90}}, 0},
      // A reading without letters or digits is never the surest.
      {"blank but sure", {{"-- .", 0, 96}, {"b", 3, 60}}, 1},
      // A Chinese engine reads a Japanese page's kana as Han letters, which
      // weigh more: its reading is out of the running, and its confidence
      // puts no other out.
      {"a Chinese reading of a Japanese page",
       {{"deu", 160, 32}, {"jpn", 318, 90, true, true}, {"chi_sim", 350, 74, true, false, true}},
       1},
      {"a surer Chinese reading of a Japanese page",
       {{"jpn", 318, 70, true, true}, {"chi_sim", 350, 95, true, false, true}},
       0},
  };
  for (const auto& c : cases) EXPECT_EQ(best_reading(c.readings), c.best) << c.what;
}

TEST(Ocr, LatinTextAndChineseJapaneseKoreanEngines) {
  const std::pair<const char*, bool> cases[] = {
      {"Muller & Sohne Haustechnik GmbH", true},
      {"M\xC3\xBCller & S\xC3\xB6hne", true},  // Müller & Söhne
      // One kana among twenty Latin letters is a misread accent; more is
      // Japanese.
      {"Lindenstrase Munchen Ga\xE3\x83\xAD", true},             // ...ロ
      {"Lindenstrase Munchen \xE3\x83\xAD\xE3\x83\xAD", false},  // ...ロロ
      {"\xE5\x90\x88\xE8\xA8\x88 970", false},                   // 合計 970
      {"\xED\x95\xA9\xEA\xB3\x84 Total", false},                 // 합계 Total
      {"12,50 - 8", false},
  };
  for (auto [text, latin] : cases) EXPECT_EQ(is_latin_text(text), latin) << text;
  // Japanese: kana, one at least to twenty Han letters.
  const std::pair<const char*, bool> japanese[] = {
      {"株式会社ひかり電機工業", true},
      {"東京都千代田区丸の内", true},                                             // 1 kana, 9 Han
      {"東京都千代田区丸之内二丁目四番一号大手町一二三四五六七八九十の", false},  // 1 kana, 30 Han
      {"深圳市华光电子有限公司", false},
      {"セール", true},
      {"一ー一", false},                     // the prolonged sound mark alone is no kana
      {"Lindenstrase Munchen Gaロ", false},  // Latin text
      {"주식회사 한빛설비", false},
  };
  for (auto [text, is] : japanese) EXPECT_EQ(is_japanese_text(text), is) << text;
  for (const char* lang : {"chi_sim", "chi_tra", "jpn", "jpn_vert", "kor", "kor_vert"})
    EXPECT_TRUE(is_cjk_ocr_language(lang)) << lang;
  for (const char* lang : {"eng", "deu", "rus", "vie"}) EXPECT_FALSE(is_cjk_ocr_language(lang)) << lang;
}

TEST(Ocr, LanguagesOfThePagesScriptComeFirst) {
  const std::vector<std::string> installed = {"eng",     "fra",     "spa", "deu", "por", "ita",
                                              "chi_sim", "chi_tra", "jpn", "kor", "rus"};
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"", {"eng", "fra", "spa", "deu"}},
      {"Latin", {"eng", "fra", "spa", "deu"}},
      // Japanese writes Han with kana; a page rich in Han is detected as Han.
      {"Japanese", {"jpn", "eng", "fra", "spa"}},
      {"Katakana", {"jpn", "eng", "fra", "spa"}},
      // Of Han, the Japanese engine first: only its reading can hold kana.
      {"Han", {"jpn", "chi_sim", "chi_tra", "eng"}},
      {"Korean", {"kor", "eng", "fra", "spa"}},
      {"Hangul", {"kor", "eng", "fra", "spa"}},
      {"Cyrillic", {"rus", "eng", "fra", "spa"}},
      // A script no installed language writes keeps the order.
      {"Arabic", {"eng", "fra", "spa", "deu"}},
  };
  for (const auto& [script, order] : cases)
    EXPECT_EQ(ocr_languages_for_script(installed, script), order) << script;
  EXPECT_TRUE(ocr_language_writes("jpn_vert", "Japanese"));
  EXPECT_FALSE(ocr_language_writes("kor", "Han"));
  EXPECT_FALSE(ocr_language_writes("rus", "Latin"));
  EXPECT_TRUE(ocr_language_writes("abc", "Latin"));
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
  // After the user's, those of the page's script first.
  EXPECT_EQ(engines.engine_languages("Korean"),
            (std::vector<std::string>{"deu", "kor", "eng", "fra", "deu"}));
  EXPECT_EQ(engines.engine_languages("Latin"), (std::vector<std::string>{"deu", "eng", "fra", "deu", "abc"}));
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

// The letters of a reading by script.
struct Scripts {
  size_t latin = 0, han = 0, kana = 0, hangul = 0, other = 0;
  size_t letters() const { return latin + han + kana + hangul + other; }
};

Scripts scripts_of(std::string_view text) {
  Scripts s;
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = unicode::decode(text, i);
    i += len;
    if (!unicode::is_alphabetic(cp)) continue;
    if (cp < 0x0250)
      ++s.latin;
    else if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF))
      ++s.han;
    else if (cp >= 0x3040 && cp <= 0x30FF)
      ++s.kana;
    else if ((cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0x1100 && cp <= 0x11FF) ||
             (cp >= 0x3130 && cp <= 0x318F))
      ++s.hangul;
    else
      ++s.other;
  }
  return s;
}

enum class Script { Latin, Japanese, Korean, Chinese };

// Nine letters in ten of the expected script: a stray letter passes, another
// language's reading of the page does not.
bool mostly(const Scripts& s, Script script) {
  size_t in = 0;
  switch (script) {
    case Script::Latin:
      in = s.latin;
      break;
    case Script::Japanese:
      in = s.kana ? s.han + s.kana : 0;
      break;
    case Script::Korean:
      in = s.hangul;
      break;
    case Script::Chinese:
      in = s.kana ? 0 : s.han;
      break;
  }
  return s.letters() > 0 && in * 10 >= s.letters() * 9;
}

struct Receipt {
  const char* font;
  const char* text;
  Script script;
};

// One small receipt per language, each dated 5 March 2025. The Japanese one
// is rich in Han, as addresses and shop items are: the Latin engines read
// more characters of it than the Japanese engine does.
const std::map<std::string, Receipt>& receipts() {
  // clang-format off
  static const std::map<std::string, Receipt> all = {
      {"ja", {"Noto-Sans-CJK-JP",
        "喫茶さくら\n"
        "東京都千代田区丸の内二丁目\n"
        "2025年3月5日\n"
        "本日珈琲 450円\n"
        "季節菓子 520円\n"
        "合計 970円\n"
        "消費税等 88円",
        Script::Japanese}},
      {"ko", {"Noto-Sans-CJK-KR",
        "카페 봄날\n"
        "서울특별시 강남구 테헤란로 12\n"
        "2025년 3월 5일\n"
        "아메리카노 4,500원\n"
        "치즈케이크 5,200원\n"
        "합계 9,700원",
        Script::Korean}},
      {"zh-Hans", {"Noto-Sans-CJK-SC",
        "春风咖啡馆\n"
        "北京市朝阳区建国路88号\n"
        "2025年3月5日\n"
        "拿铁咖啡 32元\n"
        "芝士蛋糕 28元\n"
        "合计 60元",
        Script::Chinese}},
      {"zh-Hant", {"Noto-Sans-CJK-TC",
        "春風咖啡館\n"
        "台北市大安區復興南路100號\n"
        "2025年3月5日\n"
        "拿鐵咖啡 120元\n"
        "起司蛋糕 95元\n"
        "合計 215元",
        Script::Chinese}},
      {"en", {"DejaVu-Sans",
        "Corner Cafe\n"
        "12 High Street, London\n"
        "5 March 2025\n"
        "Flat white 3.40\n"
        "Carrot cake 4.20\n"
        "Total 7.60 GBP",
        Script::Latin}},
      {"de", {"DejaVu-Sans",
        "Café Müller\n"
        "Hauptstraße 5, München\n"
        "5. März 2025\n"
        "Milchkaffee 3,80\n"
        "Käsekuchen 4,50\n"
        "Gesamtbetrag 8,30 EUR",
        Script::Latin}},
      {"fr", {"DejaVu-Sans",
        "Café des Artistes\n"
        "12 rue de la Paix, Paris\n"
        "5 mars 2025\n"
        "Café crème 3,20\n"
        "Tarte aux pommes 4,80\n"
        "Total à payer 8,00 EUR",
        Script::Latin}},
      // Whole pages: 15 lines of an invoice, enough text for one sure
      // reading to end the recognition (ImageMagick draws "%%" as "%").
      {"de-page", {"DejaVu-Sans",
        "Müller & Söhne Haustechnik GmbH\n"
        "Lindenstraße 12, 80331 München\n"
        "Tel. 089 5512 340, info@mueller-soehne.de\n"
        "Rechnung Nr. 2025-0318\n"
        "Rechnungsdatum: 05.03.2025\n"
        "Kunde: Anna Schmidt, Gartenweg 3, 80335 München\n"
        "Wartung der Gasheizung im Februar\n"
        "Arbeitszeit 2,5 Stunden 162,50 EUR\n"
        "Dichtungen und Filter 24,80 EUR\n"
        "Anfahrtspauschale 18,00 EUR\n"
        "Nettobetrag 205,30 EUR\n"
        "Umsatzsteuer 19 %% 39,01 EUR\n"
        "Gesamtbetrag 244,31 EUR\n"
        "Zahlbar innerhalb von 14 Tagen ohne Abzug\n"
        "IBAN DE12 7015 0000 0012 3456 78",
        Script::Latin}},
      {"en-page", {"DejaVu-Sans",
        "Bright Line Electrical Ltd\n"
        "48 Station Road, Leeds LS1 4DY\n"
        "Tel. 0113 496 0721, accounts@brightline.co.uk\n"
        "Invoice No. INV-2025-0412\n"
        "Invoice date: 5 March 2025\n"
        "Bill to: Harbour Cafe, 9 Quay Street, Hull HU1 1AA\n"
        "Rewiring of the kitchen and store room\n"
        "Labour 6 hours at 45.00 270.00\n"
        "Cable, sockets and fittings 86.40\n"
        "Call-out charge 35.00\n"
        "Subtotal 391.40\n"
        "VAT 20%% 78.28\n"
        "Total due GBP 469.68\n"
        "Payment within 30 days by bank transfer\n"
        "Sort code 20-45-77, account 4410 2231",
        Script::Latin}},
      {"ja-page", {"Noto-Sans-CJK-JP",
        "株式会社さくら設備\n"
        "東京都千代田区丸の内二丁目4番1号\n"
        "電話 03-1234-5678\n"
        "請求書\n"
        "請求番号 2025-0318\n"
        "請求日 2025年3月5日\n"
        "山田花子 様\n"
        "空調設備の定期点検\n"
        "作業費 2時間 16,000円\n"
        "部品代 フィルター交換 4,800円\n"
        "出張費 3,000円\n"
        "小計 23,800円\n"
        "消費税 10%% 2,380円\n"
        "合計 26,180円\n"
        "お支払期限 2025年3月31日",
        Script::Japanese}},
      {"ko-page", {"Noto-Sans-CJK-KR",
        "주식회사 한빛설비\n"
        "서울특별시 강남구 테헤란로 152\n"
        "전화 02-555-1234\n"
        "청구서\n"
        "청구번호 2025-0318\n"
        "발행일 2025년 3월 5일\n"
        "김민준 귀하\n"
        "냉난방 설비 정기 점검\n"
        "작업비 2시간 160,000원\n"
        "부품비 필터 교체 48,000원\n"
        "출장비 30,000원\n"
        "소계 238,000원\n"
        "부가세 10%% 23,800원\n"
        "합계 261,800원\n"
        "납부기한 2025년 3월 31일",
        Script::Korean}},
  };
  // clang-format on
  return all;
}

// A photo in the user's language comes back in its own script, with its
// date. The neighbours: a Latin photo with a user whose language writes
// another script (Korean reads Latin letters as digits, jamo and Hangul,
// often more of them than the Latin engines read) is the best Latin reading,
// a whole Latin page too, where the Korean engine's reading alone has
// enough text to end the recognition but Tesseract is unsure of it; a
// Japanese or Korean page for a user of a Latin language, or of the other
// of the two, is read by the engine of its script, which the Latin ones
// before it never were. A whole page read surely by the user's engine costs
// that engine alone.
TEST(Ocr, ReceiptPhotosAreReadInTheirScript) {
  struct Row {
    const char* receipt;
    const char* locale;            // the user's
    size_t engines_at_most = 0;    // the engines the page may cost, when checked
    const char* vendor = nullptr;  // the vendor the analysis must find, when checked
  };
  const Row rows[] = {
      // In the user's own language.
      {"ja", "ja_JP.UTF-8"},
      {"ko", "ko_KR.UTF-8"},
      {"zh-Hans", "zh_CN.UTF-8"},
      {"zh-Hant", "zh_TW.UTF-8"},
      {"en", "en_GB.UTF-8"},
      {"de", "de_DE.UTF-8"},
      {"fr", "fr_FR.UTF-8"},
      // Latin photos for a user whose language writes another script.
      {"de", "ko_KR.UTF-8"},
      {"fr", "ko_KR.UTF-8"},
      {"en", "ja_JP.UTF-8"},
      // Whole pages. A Latin page's words tell its language: its engine
      // reads it after the first Latin one, and the others need not.
      {"de-page", "ko_KR.UTF-8", 3, "Müller & Söhne Haustechnik"},
      {"en-page", "ko_KR.UTF-8", 2, "Bright Line Electrical"},
      {"ja-page", "de_DE.UTF-8"},
      {"ja-page", "en_GB.UTF-8"},
      {"ko-page", "de_DE.UTF-8"},
      {"ko-page", "en_GB.UTF-8"},
      {"ja-page", "ko_KR.UTF-8"},
      {"ko-page", "ja_JP.UTF-8"},
      // The Japanese engine reads a Latin page surely enough to stop, but
      // without its accents: the Latin engines read it on.
      {"de-page", "ja_JP.UTF-8", 3, "Müller & Söhne Haustechnik"},
      {"en-page", "ja_JP.UTF-8", 2, "Bright Line Electrical"},
      // The user's own engine is sure of a page in another Latin language,
      // but reads "Sé6hne" or "Sôhne": the page's own engine reads it too.
      {"de-page", "en_GB.UTF-8", 2, "Müller & Söhne Haustechnik"},
      {"de-page", "fr_FR.UTF-8", 2, "Müller & Söhne Haustechnik"},
      {"de-page", "de_DE.UTF-8", 1},
      {"en-page", "en_GB.UTF-8", 1},
      {"ja-page", "ja_JP.UTF-8", 1},
      {"ko-page", "ko_KR.UTF-8", 1},
  };
  const auto installed = installed_ocr_languages();
  for (const char* lang : {"eng", "fra", "spa", "deu", "jpn", "kor"})
    ASSERT_TRUE(std::find(installed.begin(), installed.end(), lang) != installed.end())
        << lang << " is not installed";
  test::TempDir dir;
  ScopedEnv language("LANGUAGE", nullptr);
  ScopedEnv lc_all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", nullptr);
  OcrEngines engines;  // kept across the rows, as the reader keeps them
  engines.set_language_of_text(rules::language_of_words);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.receipt) + " photo, user's language " + row.locale);
    const std::string user_language = *ocr_language_for_locale(row.locale);
    if (std::find(installed.begin(), installed.end(), user_language) == installed.end()) {
      std::printf("skipped: %s photo, %s is not installed\n", row.receipt, user_language.c_str());
      continue;
    }
    const Receipt& receipt = receipts().at(row.receipt);
    const auto png = dir / (std::string(row.receipt) + ".png");
    if (!std::filesystem::exists(png))
      test::run(std::string("convert -background white -fill black -font ") + receipt.font +
                " -pointsize 28 -bordercolor white -border 40 label:" + test::quoted_label(receipt.text) +
                " '" + png.string() + "'");
    auto decoded = decode_image_file(png);
    ASSERT_TRUE(decoded) << decoded.error().message();
    DecodedImage gray = to_8bit(*decoded, 1);
    Pixmap image{gray.width, gray.height, gray.width, PixelFormat::Gray8, std::move(gray.pixels)};

    ScopedEnv lang("LANG", row.locale);
    auto read = engines.recognize(image);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << std::get<OcrFailure>(read).message;
    const std::string& text = std::get<std::string>(read);
    EXPECT_TRUE(mostly(scripts_of(text), receipt.script)) << text;
    const auto fields = rules::analyze_document(text, {}, rules::TextOrigin::Ocr).fields;
    EXPECT_EQ(fields.date, (store::DocDate{2025, 3, 5})) << text;
    if (row.vendor) {
      EXPECT_EQ(fields.vendor, std::optional<std::string>(row.vendor)) << text;
    }
    if (row.engines_at_most != 0) {
      EXPECT_LE(engines.last_engines_run(), row.engines_at_most);
    }
  }
}

// A page of Han is Japanese when its reading holds kana, whatever the user's
// language: the Chinese engines read a Japanese page's kana as Han letters,
// more of them than the Japanese engine's kana weigh ("株式会社必过D 电机工业"
// for "株式会社ひかり電機工業"), and the photographed page's script is
// detected as Han, not Japanese. A Chinese page stays Chinese, in its own
// letters. The pages are drawn in both Japanese fonts at two sizes, one as a
// phone photographs a page (turned, blurred, with noise), one as a scanner
// gives it (black and white).
TEST(Ocr, HanPagesWithKanaAreJapaneseForEveryUser) {
  struct Page {
    const char* font;
    int pointsize;
    bool photo;
    const char* text;
    Script script;
    const char* vendor;
  };
  // clang-format off
  const std::map<std::string, Page> pages = {
      {"ja sans photo", {"Noto-Sans-CJK-JP", 30, true,
        "株式会社ひかり電機工業\n"
        "大阪府大阪市北区梅田三丁目1番3号\n"
        "電話 06-6345-7890\n"
        "御請求書\n"
        "発行日 2025年4月12日\n"
        "株式会社みどり商店 御中\n"
        "配電盤の点検 1 28,000円\n"
        "ブレーカー交換 2 6,500円\n"
        "合計金額 41,000円\n"
        "お支払期限 2025年5月31日",
        Script::Japanese, "株式会社ひかり電機工業"}},
      {"ja serif scan", {"Noto-Serif-CJK-JP", 26, false,
        "有限会社あおば印刷\n"
        "宮城県仙台市青葉区一番町二丁目5番\n"
        "請求書\n"
        "請求日 2025年4月12日\n"
        "さくらデザイン事務所 様\n"
        "チラシ印刷 5,000部 45,000円\n"
        "デザイン料 20,000円\n"
        "ご請求金額 65,000円\n"
        "お振込期限 2025年5月15日",
        Script::Japanese, "有限会社あおば印刷"}},
      {"zh-Hans scan", {"Noto-Serif-CJK-SC", 26, false,
        "深圳市华光电子有限公司\n"
        "广东省深圳市南山区科技园南路18号\n"
        "销售发票\n"
        "开票日期 2025年4月12日\n"
        "购买方 北京东方贸易有限公司\n"
        "电源模块 10 280.00元\n"
        "价税合计 2,800.00元\n"
        "付款期限 2025年5月31日",
        Script::Chinese, "深圳市华光电子有限公司"}},
      {"zh-Hant photo", {"Noto-Sans-CJK-TC", 30, true,
        "台灣華光電子股份有限公司\n"
        "台北市信義區松仁路100號12樓\n"
        "統一發票\n"
        "開立日期 2025年4月12日\n"
        "買受人 東方貿易股份有限公司\n"
        "電源模組 10 2,800元\n"
        "總計 28,000元\n"
        "付款期限 2025年5月31日",
        Script::Chinese, "台灣華光電子股份有限公司"}},
  };
  // clang-format on
  const std::pair<const char*, const char*> rows[] = {
      {"ja sans photo", "de_DE.UTF-8"}, {"ja sans photo", "en_GB.UTF-8"}, {"ja sans photo", "ko_KR.UTF-8"},
      {"ja serif scan", "de_DE.UTF-8"}, {"ja serif scan", "en_GB.UTF-8"}, {"ja serif scan", "ko_KR.UTF-8"},
      {"zh-Hans scan", "en_GB.UTF-8"},  {"zh-Hant photo", "de_DE.UTF-8"}, {"zh-Hant photo", "ko_KR.UTF-8"},
  };
  const auto installed = installed_ocr_languages();
  for (const char* lang : {"eng", "deu", "chi_sim", "chi_tra", "jpn", "kor"})
    ASSERT_TRUE(std::find(installed.begin(), installed.end(), lang) != installed.end())
        << lang << " is not installed";
  test::TempDir dir;
  ScopedEnv language("LANGUAGE", nullptr);
  ScopedEnv lc_all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", nullptr);
  OcrEngines engines;
  engines.set_language_of_text(rules::language_of_words);
  std::map<std::string, Pixmap> images;
  for (const auto& [name, page] : pages) {
    const auto png = dir / "page.png";
    // A fixed seed: the same noise on every run.
    const std::string look = page.photo ? " -background white -rotate 0.8 -gravity center -extent 1240x720"
                                          " -blur 0x0.7 -seed 1 -attenuate 0.6 +noise Gaussian"
                                        : " -threshold 55%";
    test::run("convert -size 1240x720 xc:white -font " + std::string(page.font) + " -pointsize " +
              std::to_string(page.pointsize) + " -fill black -annotate +60+80 " +
              test::quoted_label(page.text) + look + " -colorspace Gray -depth 8 '" + png.string() + "'");
    auto decoded = decode_image_file(png);
    ASSERT_TRUE(decoded) << decoded.error().message();
    DecodedImage gray = to_8bit(*decoded, 1);
    images.emplace(name,
                   Pixmap{gray.width, gray.height, gray.width, PixelFormat::Gray8, std::move(gray.pixels)});
  }
  for (const auto& [name, locale] : rows) {
    SCOPED_TRACE(std::string(name) + ", user's language " + locale);
    const Page& page = pages.at(name);
    ScopedEnv lang("LANG", locale);
    auto read = engines.recognize(images.at(name));
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << std::get<OcrFailure>(read).message;
    const std::string& text = std::get<std::string>(read);
    EXPECT_TRUE(mostly(scripts_of(text), page.script)) << text;
    const auto fields = rules::analyze_document(text, {}, rules::TextOrigin::Ocr).fields;
    EXPECT_EQ(fields.vendor, std::optional<std::string>(page.vendor)) << text;
    EXPECT_EQ(fields.date, (store::DocDate{2025, 4, 12})) << text;
  }
}

}  // namespace
}  // namespace tarnel::platform
