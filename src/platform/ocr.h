// Text recognition with Tesseract. The recogniser is given images no larger
// than OCR_MAX_DIMENSION on their longer side; the languages are the user's
// own (from the locale) and the installed Tesseract languages, each language
// a separate engine whose readings compete by how many letters and digits
// they find. An engine takes about a tenth of a second to start and holds
// about 12 MB, so an OcrEngines object makes them when the first page needs
// them (together, each on a thread of its own), keeps them for the pages
// after, and lets them all go when its owner (the reader process) has been
// idle a while; an object belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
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
// Installed languages tried (after the user's own), in the order of
// `installed_ocr_languages`.
inline constexpr size_t OCR_LANGUAGE_LIMIT = 4;
// Recognition stops once the best reading scores more than this.
inline constexpr size_t OCR_ENOUGH_SCORE = 200;

inline constexpr std::string_view OCR_NO_LANGUAGE_MESSAGE =
    "No OCR language is installed (install a Tesseract language pack, for example tesseract-ocr-eng).";

struct OcrFailure {
  std::string message;
};

// Letters and digits: characters with the Alphabetic property or of general
// category Nd, Nl or No.
size_t text_score(std::string_view text);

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

class OcrEngines {
 public:
  OcrEngines();
  ~OcrEngines();
  OcrEngines(const OcrEngines&) = delete;
  OcrEngines& operator=(const OcrEngines&) = delete;

  // Reads the text of `image` with the user's language and up to four
  // installed ones, keeps the reading with the most letters and digits (the
  // earlier one on a tie) and stops early once one scores above
  // OCR_ENOUGH_SCORE. Every recognised line ends with a line feed. `dpi` is
  // the image's resolution when known (0: unknown).
  std::variant<std::string, OcrFailure> recognize(const Pixmap& image, int dpi = 0);

  // Ends every engine and gives their memory back to the system; the next
  // recognition makes them again.
  void release();

  // The languages `recognize` uses, in order (the user's first; it may appear
  // twice, as its own engine and among the installed ones).
  std::vector<std::string> engine_languages() const;

 private:
  // Makes the engines of `languages` not made yet; a language whose engine
  // cannot start is not tried again until release().
  void make_engines(const std::vector<std::string>& languages);
  std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> engines_;
  std::map<std::string, bool> failed_;
};

}  // namespace tarnel::platform
