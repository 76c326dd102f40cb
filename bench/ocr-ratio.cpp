// ocr-ratio: OCR of a 300 dpi A4 page (an invoice drawn by Ghostscript)
// through the warm reader, the user's language English, against the
// `tesseract PAGE - -l eng` command with OMP_THREAD_LIMIT=1, in turns so both
// sides share the machine's load. Prints the medians and their ratio;
// target: at most 0.8.
//
// Then what a receipt photo costs: the same small receipt in Japanese,
// Korean, Simplified and Traditional Chinese, English, German and French
// (drawn by ImageMagick with the Noto CJK and DejaVu fonts), each read
// through a warm reader whose user's language is the receipt's. Prints the
// median time of each, the scripts of the letters read and the date the
// analysis finds, so a change to how readings are chosen shows both what it
// costs and what it reads.
//
// Last, what the stop rule costs and reads on 15-line invoices (German,
// English, Japanese, Korean) for users of each of those languages: the
// engines run per page and the median time of a page (warm engines in this
// process; OpenMP reads its thread limit as the library loads, so run it
// as `OMP_THREAD_LIMIT=1 build/bench/ocr-ratio` for the reader's one
// thread), the script Tesseract's script detection read (none when the
// user's engine was sure of the page), the letters read and the vendor and
// date the analysis finds. `ocr-ratio pages` runs only these.
//
// Last, whole pages in Han, kana and Hangul (Japanese ones in both Japanese
// Noto CJK fonts, photographed and scanned, a Simplified and a Traditional
// Chinese one, a Korean one) for their own user and users of German,
// English, Korean, Japanese and Simplified Chinese: what each costs against
// its own user's, and what it reads. `ocr-ratio scripts` runs only these.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/unicode.h"
#include "extract/extract.h"
#include "extract/reader_client.h"
#include "platform/imaging.h"
#include "platform/ocr.h"
#include "rules/analyze.h"
#include "run_command.h"
#include "timing.h"

namespace {

using tarnel::bench::median;
using tarnel::bench::ms;

using tarnel::bench::run_quiet;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A full A4 page of invoice text in PostScript.
std::string page_postscript() {
  std::string ps = "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
  ps +=
      "/Helvetica-Bold findfont 18 scalefont setfont 50 790 moveto (Example Trading Ltd - INVOICE 2024-042) "
      "show\n";
  ps += "/Times-Roman findfont 11 scalefont setfont\n";
  ps += "50 770 moveto (1 High Street, London SW1A 1AA - Invoice date: 5 March 2024) show\n";
  ps += "50 755 moveto (Bill to: Jane Smith, Globex Corporation, 45 Oak Avenue, Springfield) show\n";
  const char* items[] = {"Consulting hours", "Travel expenses", "Annual licence", "Support plan",
                         "Hardware rental",  "Training day",    "Printing",       "Shipping"};
  double y = 720;
  for (int r = 0; r < 40; ++r, y -= 16)
    ps += fmt::format("50 {} moveto ({} {}   quantity {}   unit price {}.00   amount {}.00) show\n", y,
                      items[r % 8], r + 1, r % 5 + 1, 10 + (r * 13) % 90, (r % 5 + 1) * (10 + (r * 13) % 90));
  ps += fmt::format(
      "/Helvetica-Bold findfont 12 scalefont setfont 350 {} moveto (Total due: GBP 4,321.50) show\n", y - 10);
  return ps + "showpage\n";
}

struct Receipt {
  const char* name;
  const char* locale;
  const char* font;
  const char* text;
};

constexpr Receipt kReceipts[] = {
    {"ja", "ja_JP.UTF-8", "Noto-Sans-CJK-JP",
     "喫茶さくら\n東京都千代田区丸の内二丁目\n2025年3月5日\n本日珈琲 450円\n季節菓子 520円\n"
     "合計 970円\n消費税等 88円"},
    {"ko", "ko_KR.UTF-8", "Noto-Sans-CJK-KR",
     "카페 봄날\n서울특별시 강남구 테헤란로 12\n2025년 3월 5일\n아메리카노 4,500원\n치즈케이크 5,200원\n합계 "
     "9,700원"},
    {"zh-Hans", "zh_CN.UTF-8", "Noto-Sans-CJK-SC",
     "春风咖啡馆\n北京市朝阳区建国路88号\n2025年3月5日\n拿铁咖啡 32元\n芝士蛋糕 28元\n合计 60元"},
    {"zh-Hant", "zh_TW.UTF-8", "Noto-Sans-CJK-TC",
     "春風咖啡館\n台北市大安區復興南路100號\n2025年3月5日\n拿鐵咖啡 120元\n起司蛋糕 95元\n合計 215元"},
    {"en", "en_GB.UTF-8", "DejaVu-Sans",
     "Corner Cafe\n12 High Street, London\n5 March 2025\nFlat white 3.40\nCarrot cake 4.20\nTotal 7.60 GBP"},
    {"de", "de_DE.UTF-8", "DejaVu-Sans",
     "Café Müller\nHauptstraße 5, München\n5. März 2025\nMilchkaffee 3,80\nKäsekuchen 4,50\nGesamtbetrag "
     "8,30 EUR"},
    {"fr", "fr_FR.UTF-8", "DejaVu-Sans",
     "Café des Artistes\n12 rue de la Paix, Paris\n5 mars 2025\nCafé crème 3,20\nTarte aux pommes "
     "4,80\nTotal à payer 8,00 EUR"},
};

// "Han 20 kana 15": the letters of `text` by script.
std::string scripts_of(std::string_view text) {
  size_t latin = 0, han = 0, kana = 0, hangul = 0, other = 0;
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = tarnel::unicode::decode(text, i);
    i += len;
    if (!tarnel::unicode::is_alphabetic(cp)) continue;
    if (cp < 0x0250)
      ++latin;
    else if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF))
      ++han;
    else if (cp >= 0x3040 && cp <= 0x30FF)
      ++kana;
    else if ((cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0x1100 && cp <= 0x11FF) ||
             (cp >= 0x3130 && cp <= 0x318F))
      ++hangul;
    else
      ++other;
  }
  std::string out;
  for (auto [name, n] :
       {std::pair{"Latin", latin}, {"Han", han}, {"kana", kana}, {"Hangul", hangul}, {"other", other}})
    if (n) out += fmt::format("{}{} {}", out.empty() ? "" : " ", name, n);
  return out.empty() ? "no letters" : out;
}

// "date 2025-03-05", or "no date": the date the analysis found.
std::string date_found(const tarnel::rules::DocAnalysis& analysis) {
  const auto& date = analysis.fields.date;
  if (!date) return "no date";
  return fmt::format("date {}-{:02}-{:02}", date->year, date->month.value_or(0), date->day.value_or(0));
}

// The PNG at `png` as a gray image for the engines; none (and a line saying
// why) when it cannot be read.
std::optional<tarnel::platform::Pixmap> gray_page(const fs::path& png, std::string_view name) {
  auto decoded = tarnel::platform::decode_image_file(png);
  if (!decoded) {
    std::printf("%s: %s\n", std::string(name).c_str(), decoded.error().message().c_str());
    return std::nullopt;
  }
  tarnel::platform::DecodedImage gray = tarnel::platform::to_8bit(*decoded, 1);
  return tarnel::platform::Pixmap{gray.width, gray.height, gray.width, tarnel::platform::PixelFormat::Gray8,
                                  std::move(gray.pixels)};
}

void receipt_costs(const fs::path& dir) {
  for (const auto& r : kReceipts) {
    const fs::path png = dir / (std::string(r.name) + ".png");
    if (run_quiet({"convert", "-background", "white", "-fill", "black", "-font", r.font, "-pointsize", "28",
                   "-bordercolor", "white", "-border", "40", std::string("label:") + r.text, png.string()}) !=
        0) {
      std::printf("%s: ImageMagick could not draw the receipt\n", r.name);
      continue;
    }
    // A reader takes the user's language from the environment it starts
    // with.
    setenv("LANG", r.locale, 1);
    tarnel::extract::ReaderPool pool({});
    const uint64_t size = fs::file_size(png);
    auto first = tarnel::extract::extract_text(png, tarnel::extract::FileKind::Image, size, pool);
    constexpr int kTurns = 5;
    std::vector<double> times;
    for (int t = 0; t < kTurns; ++t) {
      auto a = Clock::now();
      tarnel::extract::extract_text(png, tarnel::extract::FileKind::Image, size, pool);
      times.push_back(ms(a, Clock::now()));
    }
    std::string text;
    if (auto* t = std::get_if<tarnel::extract::ExtractedText>(&first)) text = t->text;
    auto analysis = tarnel::rules::analyze_document(text, {}, tarnel::rules::TextOrigin::Ocr);
    const std::string date = date_found(analysis);
    std::printf("receipt %-7s (%s): %5.0f ms, letters read: %s; %s, language \"%s\", vendor \"%s\"\n", r.name,
                r.locale, median(times), scripts_of(text).c_str(), date.c_str(), analysis.language.c_str(),
                analysis.fields.vendor.value_or("").c_str());
  }
  setenv("LANG", "en_US.UTF-8", 1);
}

struct Page {
  const char* name;
  const char* font;
  const char* text;
};

// ImageMagick draws "%%" as "%".
// clang-format off
constexpr Page kPages[] = {
    {"de", "DejaVu-Sans",
     "Müller & Söhne Haustechnik GmbH\nLindenstraße 12, 80331 München\nTel. 089 5512 340, info@mueller-soehne.de\n"
     "Rechnung Nr. 2025-0318\nRechnungsdatum: 05.03.2025\nKunde: Anna Schmidt, Gartenweg 3, 80335 München\n"
     "Wartung der Gasheizung im Februar\nArbeitszeit 2,5 Stunden 162,50 EUR\nDichtungen und Filter 24,80 EUR\n"
     "Anfahrtspauschale 18,00 EUR\nNettobetrag 205,30 EUR\nUmsatzsteuer 19 %% 39,01 EUR\nGesamtbetrag 244,31 EUR\n"
     "Zahlbar innerhalb von 14 Tagen ohne Abzug\nIBAN DE12 7015 0000 0012 3456 78"},
    {"en", "DejaVu-Sans",
     "Bright Line Electrical Ltd\n48 Station Road, Leeds LS1 4DY\nTel. 0113 496 0721, accounts@brightline.co.uk\n"
     "Invoice No. INV-2025-0412\nInvoice date: 5 March 2025\nBill to: Harbour Cafe, 9 Quay Street, Hull HU1 1AA\n"
     "Rewiring of the kitchen and store room\nLabour 6 hours at 45.00 270.00\nCable, sockets and fittings 86.40\n"
     "Call-out charge 35.00\nSubtotal 391.40\nVAT 20%% 78.28\nTotal due GBP 469.68\n"
     "Payment within 30 days by bank transfer\nSort code 20-45-77, account 4410 2231"},
    {"ja", "Noto-Sans-CJK-JP",
     "株式会社さくら設備\n東京都千代田区丸の内二丁目4番1号\n電話 03-1234-5678\n請求書\n請求番号 2025-0318\n"
     "請求日 2025年3月5日\n山田花子 様\n空調設備の定期点検\n作業費 2時間 16,000円\n部品代 フィルター交換 4,800円\n"
     "出張費 3,000円\n小計 23,800円\n消費税 10%% 2,380円\n合計 26,180円\nお支払期限 2025年3月31日"},
    {"ko", "Noto-Sans-CJK-KR",
     "주식회사 한빛설비\n서울특별시 강남구 테헤란로 152\n전화 02-555-1234\n청구서\n청구번호 2025-0318\n"
     "발행일 2025년 3월 5일\n김민준 귀하\n냉난방 설비 정기 점검\n작업비 2시간 160,000원\n부품비 필터 교체 48,000원\n"
     "출장비 30,000원\n소계 238,000원\n부가세 10%% 23,800원\n합계 261,800원\n납부기한 2025년 3월 31일"},
};
// clang-format on

void page_costs(const fs::path& dir) {
  // Every page for a user of each of the four languages.
  const char* const pages[] = {"de", "en", "ja", "ko"};
  const char* const locales[] = {"de_DE.UTF-8", "en_GB.UTF-8", "ja_JP.UTF-8", "ko_KR.UTF-8"};
  struct Run {
    const char* page;
    const char* locale;
  };
  std::vector<Run> runs;
  for (const char* page : pages)
    for (const char* locale : locales) runs.push_back({page, locale});
  tarnel::platform::OcrEngines engines;  // warm across the runs, as the reader keeps them
  engines.set_language_of_text(tarnel::rules::language_of_words);
  for (const Run& run : runs) {
    const Page* page = nullptr;
    for (const Page& p : kPages)
      if (std::string_view(p.name) == run.page) page = &p;
    const fs::path png = dir / (std::string("page-") + page->name + ".png");
    if (!fs::exists(png) && run_quiet({"convert", "-background", "white", "-fill", "black", "-font",
                                       page->font, "-pointsize", "28", "-bordercolor", "white", "-border",
                                       "40", std::string("label:") + page->text, png.string()}) != 0) {
      std::printf("page %s: ImageMagick could not draw it\n", page->name);
      continue;
    }
    const auto image = gray_page(png, std::string("page ") + page->name);
    if (!image) continue;
    setenv("LANG", run.locale, 1);
    // The first reading makes the engines; it is not counted.
    auto first = engines.recognize(*image);
    constexpr int kTurns = 3;
    std::vector<double> times;
    for (int t = 0; t < kTurns; ++t) {
      auto a = Clock::now();
      engines.recognize(*image);
      times.push_back(ms(a, Clock::now()));
    }
    std::string text;
    if (auto* t = std::get_if<std::string>(&first)) text = *t;
    auto analysis = tarnel::rules::analyze_document(text, {}, tarnel::rules::TextOrigin::Ocr);
    const std::string date = date_found(analysis);
    const std::string script = engines.last_page_script();
    std::printf("page %s (%s): %zu engine(s), %5.0f ms, script %s, letters read: %s; %s, vendor \"%s\"\n",
                page->name, run.locale, engines.last_engines_run(), median(times),
                script.empty() ? "not detected" : script.c_str(), scripts_of(text).c_str(), date.c_str(),
                analysis.fields.vendor.value_or("").c_str());
  }
  setenv("LANG", "en_US.UTF-8", 1);
}

// Whole pages in Han, kana and Hangul (ImageMagick draws "%%" as "%") as a phone photographs them (1240x1400,
// turned by less than a degree, blurred, with noise) or as a scanner gives
// them (black and white), in the Noto CJK fonts at several sizes: the
// Japanese ones in both of its Japanese fonts.
struct ScriptPage {
  const char* name;
  const char* own_locale;  // the user who writes the page's language
  const char* font;
  int pointsize;
  bool photo;
  const char* text;
};

constexpr const char* kJapaneseWorks =
    "株式会社ひかり電機工業\n〒530-0001 大阪府大阪市北区梅田三丁目1番3号\n電話 06-6345-7890\n御請求書\n"
    "請求番号 HK-2025-0412\n発行日 2025年4月12日\n株式会社みどり商店 御中\n下記のとおりご請求申し上げます。\n"
    "品名 数量 単価 金額\n配電盤の点検 1 28,000円\nブレーカー交換 2 6,500円\nケーブル配線工事 1 42,000円\n"
    "小計 83,000円\n消費税 10%% 8,300円\n合計金額 91,300円\nお支払期限 2025年5月31日\n"
    "振込先 みずほ銀行 梅田支店 普通 1234567";
constexpr const char* kJapanesePrinter =
    "有限会社あおば印刷\n〒980-0811 宮城県仙台市青葉区一番町二丁目5番\nTEL 022-261-3344\n請求書\n"
    "請求日 2025年4月12日\n伝票番号 AO-0412\nさくらデザイン事務所 様\nチラシ印刷 A4 カラー 5,000部 45,000円\n"
    "名刺印刷 200枚 3,600円\nデザイン料 20,000円\n配送料 1,500円\n小計 70,100円\n消費税 7,010円\n"
    "ご請求金額 77,110円\nお振込期限 2025年5月15日";

constexpr ScriptPage kScriptPages[] = {
    {"ja works, sans 34, photo", "ja_JP.UTF-8", "Noto-Sans-CJK-JP", 34, true, kJapaneseWorks},
    {"ja printer, serif 30, photo", "ja_JP.UTF-8", "Noto-Serif-CJK-JP", 30, true, kJapanesePrinter},
    {"ja works, serif 28, scan", "ja_JP.UTF-8", "Noto-Serif-CJK-JP", 28, false, kJapaneseWorks},
    {"ja printer, sans 24, scan", "ja_JP.UTF-8", "Noto-Sans-CJK-JP", 24, false, kJapanesePrinter},
    {"zh-Hans, sans 34, photo", "zh_CN.UTF-8", "Noto-Sans-CJK-SC", 34, true,
     "深圳市华光电子有限公司\n广东省深圳市南山区科技园南路18号\n电话 0755-2345-6789\n销售发票\n"
     "发票号码 SZ-2025-0412\n开票日期 2025年4月12日\n购买方 北京东方贸易有限公司\n货物名称 数量 单价 金额\n"
     "电源模块 10 280.00元\n连接线缆 20 35.00元\n安装调试服务 1 1,200.00元\n合计 4,700.00元\n"
     "税额 13%% 611.00元\n价税合计 5,311.00元\n付款期限 2025年5月31日"},
    {"zh-Hant, sans 34, photo", "zh_TW.UTF-8", "Noto-Sans-CJK-TC", 34, true,
     "台灣華光電子股份有限公司\n台北市信義區松仁路100號12樓\n電話 02-2345-6789\n統一發票\n"
     "發票號碼 TW-2025-0412\n開立日期 2025年4月12日\n買受人 東方貿易股份有限公司\n品名 數量 單價 金額\n"
     "電源模組 10 2,800元\n連接線纜 20 350元\n安裝調試服務 1 12,000元\n合計 47,000元\n"
     "營業稅 5%% 2,350元\n總計 49,350元\n付款期限 2025年5月31日"},
    {"ko, sans 34, photo", "ko_KR.UTF-8", "Noto-Sans-CJK-KR", 34, true,
     "주식회사 한빛설비\n서울특별시 강남구 테헤란로 152\n전화 02-555-1234\n청구서\n청구번호 2025-0318\n"
     "발행일 2025년 3월 5일\n김민준 귀하\n냉난방 설비 정기 점검\n작업비 2시간 160,000원\n"
     "부품비 필터 교체 48,000원\n출장비 30,000원\n소계 238,000원\n부가세 10%% 23,800원\n합계 261,800원\n"
     "납부기한 2025년 3월 31일"},
};

// The processor time this process has used, in milliseconds.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Each page for its own user and for users of German, English, Korean,
// Japanese and Simplified Chinese: the engines run, the median time, the
// median processor time and its ratio to the own user's (on a busy machine
// the processor time is the steadier measure of what a page costs), the
// script detected, the letters read and the vendor and date the analysis
// finds.
void script_page_costs(const fs::path& dir) {
  tarnel::platform::OcrEngines engines;  // warm across the runs, as the reader keeps them
  engines.set_language_of_text(tarnel::rules::language_of_words);
  int n = 0;
  for (const ScriptPage& page : kScriptPages) {
    const fs::path png = dir / fmt::format("script-page-{}.png", n++);
    std::vector<std::string> draw = {"convert", "-size",   "1240x1400",  "xc:white",
                                     "-font",   page.font, "-pointsize", std::to_string(page.pointsize),
                                     "-fill",   "black",   "-annotate",  "+80+120",
                                     page.text};
    if (page.photo)
      draw.insert(draw.end(),
                  {"-background", "white", "-rotate", "0.8", "-gravity", "center", "-extent", "1240x1400",
                   "-blur", "0x0.7", "-seed", "1", "-attenuate", "0.6", "+noise", "Gaussian"});
    else
      draw.insert(draw.end(), {"-threshold", "55%"});
    draw.insert(draw.end(), {"-colorspace", "Gray", "-depth", "8", png.string()});
    if (run_quiet(draw) != 0) {
      std::printf("%s: ImageMagick could not draw it\n", page.name);
      continue;
    }
    const auto image = gray_page(png, page.name);
    if (!image) continue;
    std::vector<std::string> locales = {page.own_locale};
    for (const char* l : {"de_DE.UTF-8", "en_GB.UTF-8", "ko_KR.UTF-8", "ja_JP.UTF-8", "zh_CN.UTF-8"})
      if (std::find(locales.begin(), locales.end(), l) == locales.end()) locales.emplace_back(l);
    double own_cpu = 0;
    for (const std::string& locale : locales) {
      setenv("LANG", locale.c_str(), 1);
      // The first reading makes the engines; it is not counted.
      auto first = engines.recognize(*image);
      constexpr int kTurns = 3;
      std::vector<double> times, cpu_times;
      for (int t = 0; t < kTurns; ++t) {
        auto a = Clock::now();
        const double c = cpu_ms();
        engines.recognize(*image);
        cpu_times.push_back(cpu_ms() - c);
        times.push_back(ms(a, Clock::now()));
      }
      const double cpu = median(cpu_times);
      if (locale == page.own_locale) own_cpu = cpu;
      std::string text;
      if (auto* t = std::get_if<std::string>(&first)) text = *t;
      auto analysis = tarnel::rules::analyze_document(text, {}, tarnel::rules::TextOrigin::Ocr);
      const std::string date = date_found(analysis);
      const std::string script = engines.last_page_script();
      std::printf(
          "%s (%s): %zu engine(s), %5.0f ms, %5.0f ms processor time, %.2fx its own user's, script %s, "
          "letters read: %s; %s, vendor \"%s\"\n",
          page.name, locale.c_str(), engines.last_engines_run(), median(times), cpu,
          own_cpu > 0 ? cpu / own_cpu : 0.0, script.empty() ? "not detected" : script.c_str(),
          scripts_of(text).c_str(), date.c_str(), analysis.fields.vendor.value_or("").c_str());
      std::fflush(stdout);
    }
  }
  setenv("LANG", "en_US.UTF-8", 1);
}

}  // namespace

int main(int argc, char** argv) {
  // "pages": only the 15-line pages; "scripts": only the pages in Han, kana
  // and Hangul.
  const std::string_view only = argc > 1 ? argv[1] : "";
  const bool pages_only = only == "pages";
  // The reader inherits these: the user's language is English, one OpenMP
  // thread (the reader sets that itself too) on both sides.
  setenv("LANG", "en_US.UTF-8", 1);
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("OMP_THREAD_LIMIT", "1", 1);
  char tmpl[] = "/tmp/ocr-ratio-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl, ps = dir / "page.ps", png = dir / "page.png";
  std::ofstream(ps) << page_postscript();
  if (run_quiet({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-r300", "-o",
                 png.string(), ps.string()}) != 0) {
    std::fprintf(stderr, "ocr-ratio: ghostscript is needed to draw the page\n");
    return 1;
  }
  if (pages_only || only == "scripts") {
    if (pages_only)
      page_costs(dir);
    else
      script_page_costs(dir);
    fs::remove_all(dir);
    return 0;
  }
  const uint64_t size = fs::file_size(png);
  // Warm: the reader's start and its engines are not counted.
  auto first = tarnel::extract::extract_text(png, tarnel::extract::FileKind::Image, size);
  run_quiet({"tesseract", png.string(), "-", "-l", "eng"});
  constexpr int kTurns = 5;
  std::vector<double> ours, theirs;
  for (int t = 0; t < kTurns; ++t) {
    auto a = Clock::now();
    tarnel::extract::extract_text(png, tarnel::extract::FileKind::Image, size);
    auto b = Clock::now();
    run_quiet({"tesseract", png.string(), "-", "-l", "eng"});
    auto c = Clock::now();
    ours.push_back(ms(a, b));
    theirs.push_back(ms(b, c));
  }
  size_t chars = 0;
  if (auto* text = std::get_if<tarnel::extract::ExtractedText>(&first)) chars = text->text.size();
  std::printf(
      "A4 at 300 dpi (2480x3508), %zu chars read: reader %.0f ms, tesseract %.0f ms, ratio %.3f "
      "(target <= 0.8)\n",
      chars, median(ours), median(theirs), median(ours) / median(theirs));
  receipt_costs(dir);
  page_costs(dir);
  script_page_costs(dir);
  fs::remove_all(dir);
  return 0;
}
