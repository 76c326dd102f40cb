// Text recognition with Tesseract. The recogniser is given images no larger
// than OCR_MAX_DIMENSION on their longer side; the languages are the user's
// own (from the locale) and the installed Tesseract languages, each language
// a separate engine. The user's engine reads first; when Tesseract is not
// sure of its reading, its own script detection (the osd traineddata) tells
// the page's script, and the installed languages that write it read next.
// Their readings compete by how much text they hold, among those Tesseract
// is about as sure of as of its surest; readings that hold about as much by
// whether they are in their engine's script, the user's language first, then
// by how sure Tesseract is of them. An engine takes about a tenth of a second
// to start and holds about 12 MB, so an OcrEngines object makes them when the
// first page needs them (together, each on a thread of its own), keeps them
// for the pages after, and lets them all go when its owner (the reader
// process) has been idle a while; an object belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/pdf_render.h"

namespace tesseract {
class TessBaseAPI;
}

namespace tarnel::platform {

// The longest image side handed to the recogniser. Tesseract reads pages best
// at 200 to 300 pixels per inch: this is about 220 on A4 or Letter.
inline constexpr uint32_t OCR_MAX_DIMENSION = 2600;
// Installed languages tried (after the user's own): those that write the
// page's script first, then the others, each group in the order of
// `installed_ocr_languages`.
inline constexpr size_t OCR_LANGUAGE_LIMIT = 4;
// Characters the script detection classifies at least (it stops at the
// first of them it is sure of, or at five times as many). Tesseract's own
// 50 costs about as much as reading the page: on 15-line invoices in
// German, Japanese and Korean 0.7 to 1.4 times one engine's recognition, 20
// a third to 0.85 of it. On 12 pages in Latin, Han, kana and Hangul
// (drawn, photographed and scanned) 10 took 0.55 to 0.75 of 20's time and
// found a script of the same engines on each: it reads some Japanese pages
// as Han, which the Japanese engine reads first too. At 5 a German photo
// was Greek and a Traditional Chinese one Japanese.
inline constexpr int OCR_SCRIPT_SAMPLE = 10;
// Recognition stops once the best reading scores more than this (Latin
// letters' worth, see `text_score`) and Tesseract is sure of it
// (OCR_SURE_CONFIDENCE).
inline constexpr double OCR_ENOUGH_SCORE = 200;
// A reading whose mean word confidence is further than this below the surest
// reading's is not chosen. An engine reads a script its language does not
// know as letters of its own, often more of them than the right engine reads,
// but Tesseract is far less sure of them: on receipts in seven languages,
// clean and photographed, 30 to 62 points less, 17 to 25 on the poorest
// photos (where the score still decides), while the Latin languages' engines
// came within 16 points of each other on the Latin ones.
inline constexpr int OCR_CONFIDENCE_MARGIN = 20;
// The confidence from which a reading stops the recognition: no later
// reading can be so much surer as to put it out of the running. An engine
// reading a script its language does not know reaches far less (on 15-line
// Latin invoices, drawn and blurred, the Korean engine 39 to 52, while it
// scores above OCR_ENOUGH_SCORE); the right engines' readings of those and
// of Japanese and Korean ones 88 to 96. The Japanese engine reads the Latin
// ones at 80 to 87, as many letters but without their accents: a Chinese,
// Japanese or Korean engine's reading of Latin text (`is_latin_text`) stops
// nothing, and every engine after it reads the page.
inline constexpr int OCR_SURE_CONFIDENCE = 100 - OCR_CONFIDENCE_MARGIN;
// Readings whose scores are within this percentage of the highest in the
// running tie: on 15-line Latin invoices the Latin engines' and the Japanese
// engine's readings came within 1.1 % of each other, the letters an engine
// adds by misreading accents ("Múller 8: Sóhne") outscoring the right ones.
inline constexpr double OCR_NEAR_TIE_PERCENT = 2;
// Text is Latin when it has Latin letters and at most one Chinese, Japanese
// or Korean letter to this many Latin ones.
inline constexpr size_t OCR_LATIN_TEXT_RATIO = 20;
// Han text is Japanese when it holds at least one kana to this many Han
// letters. The Japanese engine's readings of four Japanese invoices,
// photographed and scanned, held one kana to 3 to 4 Han letters (a page
// rich in Han, of addresses and items, holds fewer); its readings of five
// Chinese ones, and the Chinese engines' readings of the Japanese ones,
// none.
inline constexpr size_t OCR_KANA_TEXT_RATIO = 20;

inline constexpr std::string_view OCR_NO_LANGUAGE_MESSAGE =
    "No OCR language is installed (install a Tesseract language pack, for example tesseract-ocr-eng).";

struct OcrFailure {
  std::string message;
};

// Letters and digits (characters with the Alphabetic property or of general
// category Nd, Nl or No), each weighted by how much text it holds in Latin
// letters, as the document analysis weighs them: a Han character 2.75, a
// Hangul syllable 2.5, a kana 1.5, any other 1. Unweighted, a Chinese,
// Japanese or Korean reading counts fewer characters than a Latin engine's
// garbage of the same page. The weights are quarters, so sums are exact and
// equal scores tie exactly.
double text_score(std::string_view text);

// One engine's reading of an image: its text, its `text_score`,
// Tesseract's mean word confidence (0 to 100) and whether the text is in the
// script of the engine's language (Latin text from a Latin engine, other
// text from a Chinese, Japanese or Korean one), whether the engine's
// language is the one the page's words are in, and whether it is a Chinese
// engine's reading of a page another reading found kana in (a Japanese
// page): a Chinese engine reads each kana as a Han letter, which weighs
// more, so such a reading outscores the Japanese one with the wrong letters.
struct OcrReading {
  std::string text;
  double score = 0;
  int confidence = 0;
  bool own_script = true;
  bool of_page_language = false;
  bool kana_read_as_han = false;
};

// The reading `recognize` keeps: of those with a letter or digit and a
// confidence no more than OCR_CONFIDENCE_MARGIN below the surest of them
// (a Chinese reading of a Japanese page, `kana_read_as_han`, is neither),
// those that score within OCR_NEAR_TIE_PERCENT of the highest compete: one
// in its engine's script by the engine of the page's language, else the
// first (the user's language's engine reads first) when it is in its
// engine's script, else one in its engine's script before one that is not,
// then the surest, then the earlier. None when no reading has a letter or
// digit.
std::optional<size_t> best_reading(std::span<const OcrReading> readings);

// Whether a Tesseract language writes Chinese, Japanese or Korean (chi_sim,
// chi_tra, jpn, kor and their vertical variants).
bool is_cjk_ocr_language(std::string_view language);

// Whether a Tesseract language writes `script`, a script as Tesseract's
// script detection names it: "Latin" the Latin languages, "Han" Chinese and
// Japanese, "Japanese" (Han with kana), "Hiragana" and "Katakana" Japanese,
// "Korean" and "Hangul" Korean, "Cyrillic", "Greek", "Arabic", "Hebrew",
// "Devanagari" and "Thai" the languages written in them. A language not
// known to write another script is taken as Latin.
bool ocr_language_writes(std::string_view language, std::string_view script);

// The languages a page of `script` is read with after the user's: of
// `installed` (in their order), those that write `script` first, then the
// others, at most OCR_LANGUAGE_LIMIT; of a page of Han, the Japanese ones
// before the Chinese ones (only a reading with kana tells a Japanese page
// from a Chinese one). An empty script (not detected) keeps the order.
std::vector<std::string> ocr_languages_for_script(std::span<const std::string> installed,
                                                  std::string_view script);

// Whether `text` is Latin text: Latin letters, and Chinese, Japanese or
// Korean letters (Han, kana, Hangul) at most one to OCR_LATIN_TEXT_RATIO of
// them.
bool is_latin_text(std::string_view text);

// Whether `text` is Japanese: not Latin text, and kana (hiragana and
// katakana letters) at least one to OCR_KANA_TEXT_RATIO of its Han letters.
bool is_japanese_text(std::string_view text);

// The folder of the installed traineddata files: $TESSDATA_PREFIX (or its
// tessdata subfolder) when set, else Debian's tesseract-ocr folders. Empty
// when none exists.
std::filesystem::path tessdata_folder();

// Installed languages (traineddata other than osd and equ): the program's
// languages first in its order (eng fra spa deu por ita chi_sim chi_tra jpn
// kor), then any others by name.
std::vector<std::string> installed_ocr_languages();

// The user's language as a Tesseract language, from LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG in that order: the first that is installed. None for
// the C locale or when none of them is installed.
std::optional<std::string> user_ocr_language();

// The Tesseract language for a locale name ("fr_FR.UTF-8" -> "fra",
// "zh_TW" -> "chi_tra"); none for "C", "POSIX" or an empty name.
std::optional<std::string> ocr_language_for_locale(std::string_view locale);

// The language a reading's words are in, as a language code ("de"), or
// empty when they tell none.
using OcrLanguageOfText = std::function<std::string(std::string_view text)>;

class OcrEngines {
 public:
  OcrEngines();
  ~OcrEngines();
  OcrEngines(const OcrEngines&) = delete;
  OcrEngines& operator=(const OcrEngines&) = delete;

  // Reads the text of `image` with the user's language (the first installed
  // one when the user's is not) and keeps the `best_reading` (the empty text
  // when there is none). A reading is sure when it is in its engine's
  // script, has a confidence of at least OCR_SURE_CONFIDENCE and scores
  // above OCR_ENOUGH_SCORE or, once the page's script is detected, comes
  // from an engine of that script: a sure first reading is the page's text.
  // Else
  // Tesseract's script detection reads the page's script and up to four
  // installed languages read it (`ocr_languages_for_script`) until a reading
  // is sure; when the user's language does not write that script, every one
  // of them that does reads before a sure reading ends the search, as the
  // first of them is as sure of a page in any language of its script.
  // Given `set_language_of_text`, a Latin reading whose words are in another
  // installed Latin language is read again by that language's engine, which
  // wins a tie (its accents are the page's); once the words have told the
  // page's language, a sure reading ends the search without the other
  // engines of the script. A Japanese engine's reading that is Japanese
  // text (`is_japanese_text`) tells a Japanese page likewise, and puts the
  // Chinese engines' readings of it out of the running. Every recognised line
  // ends with a line feed. `dpi` is the image's resolution
  // when known (0: unknown).
  std::variant<std::string, OcrFailure> recognize(const Pixmap& image, int dpi = 0);

  // How `recognize` tells the language of a page's words; none: it does not.
  void set_language_of_text(OcrLanguageOfText language_of_text) {
    language_of_text_ = std::move(language_of_text);
  }

  // Makes the engine every page is read with first (the user's language,
  // else the first installed one) ahead of any page: a process that forks
  // readers warms it once for all of them.
  void warm();

  // Ends every engine and gives their memory back to the system; the next
  // recognition makes them again.
  void release();

  // The languages `recognize` uses for a page of `script` (empty: not
  // detected), in order: the user's first (it may appear twice, as its own
  // engine and among the installed ones), then `ocr_languages_for_script`.
  std::vector<std::string> engine_languages(std::string_view script = {}) const;

  // How many engines the last `recognize` ran (what a page costs).
  size_t last_engines_run() const { return last_engines_run_; }
  // The page's script the last `recognize` went by: empty when its first
  // reading was sure (the detection did not run) or no script was found.
  const std::string& last_page_script() const { return last_page_script_; }

 private:
  // Makes the engines of `languages` not made yet; a language whose engine
  // cannot start is not tried again until release().
  void make_engines(const std::vector<std::string>& languages);
  // The script of `image` by Tesseract's script detection; empty when it
  // finds none or its data cannot be loaded (then not tried again until
  // release()).
  std::string detect_script(const Pixmap& image, int dpi);
  std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> engines_;
  std::map<std::string, bool> failed_;
  std::unique_ptr<tesseract::TessBaseAPI> script_detector_;
  bool script_detector_failed_ = false;
  size_t last_engines_run_ = 0;
  std::string last_page_script_;
  OcrLanguageOfText language_of_text_;
};

}  // namespace tarnel::platform
