// Tesseract behind OcrEngines: languages and their scripts, warm engines,
// the page's script, scoring, the choice between readings and the stop rule.
#include "platform/ocr.h"

#include "common/unicode.h"
#include "platform/memory_release.h"
#include "platform/threads.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <set>
#include <system_error>
#include <thread>

namespace tarnel::platform {

namespace {

constexpr std::array<std::string_view, 10> kProgramOrder = {"eng", "fra",     "spa",     "deu", "por",
                                                            "ita", "chi_sim", "chi_tra", "jpn", "kor"};

// ISO 639-1 codes of locales to Tesseract's names.
constexpr std::pair<std::string_view, std::string_view> kLocaleToTess[] = {
    {"en", "eng"}, {"fr", "fra"}, {"es", "spa"}, {"de", "deu"}, {"pt", "por"}, {"it", "ita"}, {"ja", "jpn"},
    {"ko", "kor"}, {"nl", "nld"}, {"ru", "rus"}, {"pl", "pol"}, {"sv", "swe"}, {"da", "dan"}, {"nb", "nor"},
    {"nn", "nor"}, {"no", "nor"}, {"fi", "fin"}, {"cs", "ces"}, {"sk", "slk"}, {"tr", "tur"}, {"el", "ell"},
    {"hu", "hun"}, {"ro", "ron"}, {"uk", "ukr"}, {"ar", "ara"}, {"he", "heb"}, {"hi", "hin"}, {"ca", "cat"},
    {"hr", "hrv"}, {"sl", "slv"}, {"bg", "bul"}, {"vi", "vie"}, {"th", "tha"}, {"id", "ind"}, {"ms", "msa"},
};

// The languages written in a script other than Latin, Han, kana and Hangul,
// by the name Tesseract's script detection gives it.
constexpr std::pair<std::string_view, std::string_view> kOtherScripts[] = {
    {"rus", "Cyrillic"},   {"ukr", "Cyrillic"},   {"bel", "Cyrillic"},   {"bul", "Cyrillic"},
    {"mkd", "Cyrillic"},   {"srp", "Cyrillic"},   {"kaz", "Cyrillic"},   {"kir", "Cyrillic"},
    {"ell", "Greek"},      {"grc", "Greek"},      {"ara", "Arabic"},     {"fas", "Arabic"},
    {"urd", "Arabic"},     {"heb", "Hebrew"},     {"yid", "Hebrew"},     {"hin", "Devanagari"},
    {"mar", "Devanagari"}, {"nep", "Devanagari"}, {"san", "Devanagari"}, {"tha", "Thai"},
};

}  // namespace

double text_score(std::string_view text) {
  // Counted in quarters of a Latin letter, the unit of the weights.
  size_t quarters = 0;
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = unicode::decode(text, i);
    i += len;
    if (unicode::is_alphanumeric(cp)) quarters += unicode::script_weight_quarters(cp);
  }
  return quarters / 4.0;
}

bool is_cjk_ocr_language(std::string_view language) {
  return language.starts_with("chi_") || language.starts_with("jpn") || language.starts_with("kor");
}

bool ocr_language_writes(std::string_view language, std::string_view script) {
  const bool chinese = language.starts_with("chi_"), japanese = language.starts_with("jpn"),
             korean = language.starts_with("kor");
  if (script == "Han") return chinese || japanese;
  if (script == "Japanese" || script == "Hiragana" || script == "Katakana") return japanese;
  if (script == "Korean" || script == "Hangul") return korean;
  if (chinese || japanese || korean) return false;
  for (auto [lang, other] : kOtherScripts)
    if (language == lang) return script == other;
  return script == "Latin";
}

std::vector<std::string> ocr_languages_for_script(std::span<const std::string> installed,
                                                  std::string_view script) {
  std::vector<std::string> out;
  if (script.empty()) {
    for (const auto& lang : installed)
      if (out.size() < OCR_LANGUAGE_LIMIT) out.push_back(lang);
    return out;
  }
  // Groups in turn: of a page of Han, its languages that write kana too,
  // then its others; then the languages that do not write the script.
  auto group = [&](const std::string& lang) {
    if (!ocr_language_writes(lang, script)) return 2;
    return script == "Han" && !ocr_language_writes(lang, "Japanese") ? 1 : 0;
  };
  for (int g = 0; g < 3; ++g)
    for (const auto& lang : installed)
      if (out.size() < OCR_LANGUAGE_LIMIT && group(lang) == g) out.push_back(lang);
  return out;
}

bool is_latin_text(std::string_view text) {
  size_t latin = 0, cjk = 0;
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = unicode::decode(text, i);
    i += len;
    if (!unicode::is_alphabetic(cp)) continue;
    if (cp < 0x0250 || (cp >= 0x1E00 && cp <= 0x1EFF))
      ++latin;
    else if (unicode::script_weight_quarters(cp) > 4 || (cp >= 0x3130 && cp <= 0x318F) ||
             (cp >= 0x1100 && cp <= 0x11FF))
      ++cjk;
  }
  return latin > 0 && cjk * OCR_LATIN_TEXT_RATIO <= latin;
}

bool is_japanese_text(std::string_view text) {
  size_t han = 0, kana = 0;
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = unicode::decode(text, i);
    i += len;
    if (!unicode::is_alphabetic(cp)) continue;
    const size_t weight = unicode::script_weight_quarters(cp);
    // The prolonged sound mark looks like the Han letter for one: an engine
    // may read either as the other.
    if (weight == 6 && cp != 0x30FC && cp != 0xFF70)
      ++kana;
    else if (weight == 11)
      ++han;
  }
  return kana > 0 && kana * OCR_KANA_TEXT_RATIO >= han && !is_latin_text(text);
}

std::optional<size_t> best_reading(std::span<const OcrReading> readings) {
  int surest = -1;
  for (const auto& r : readings)
    if (r.score > 0 && !r.kana_read_as_han) surest = std::max(surest, r.confidence);
  auto in_running = [&](const OcrReading& r) {
    return r.score > 0 && !r.kana_read_as_han && r.confidence >= surest - OCR_CONFIDENCE_MARGIN;
  };
  double top = 0;
  for (const auto& r : readings)
    if (in_running(r)) top = std::max(top, r.score);
  // Readings that score within OCR_NEAR_TIE_PERCENT of the most are a tie:
  // an engine of another script, or a language that drops a few accents,
  // reads as many letters of a page as the right one. The first engine is
  // the user's: its reading in its own script wins the tie; else the script
  // and then Tesseract's confidence tell the right one.
  auto near_tie = [&](const OcrReading& r) {
    return in_running(r) && r.score * 100 >= top * (100 - OCR_NEAR_TIE_PERCENT);
  };
  for (size_t i = 0; i < readings.size(); ++i)
    if (near_tie(readings[i]) && readings[i].own_script && readings[i].of_page_language) return i;
  if (!readings.empty() && near_tie(readings[0]) && readings[0].own_script) return 0;
  std::optional<size_t> best;
  for (size_t i = 0; i < readings.size(); ++i) {
    const auto& r = readings[i];
    if (!near_tie(r)) continue;
    if (!best) {
      best = i;
      continue;
    }
    const auto& b = readings[*best];
    if (r.own_script != b.own_script ? r.own_script : r.confidence > b.confidence) best = i;
  }
  return best;
}

std::filesystem::path tessdata_folder() {
  std::vector<std::filesystem::path> candidates;
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
    // An explicit prefix is the whole answer: tests point it at an empty
    // folder to see the program without languages.
    std::filesystem::path p(prefix);
    std::error_code ec;
    if (std::filesystem::is_directory(p / "tessdata", ec)) return p / "tessdata";
    return p;
  }
  for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                          "/usr/share/tessdata"}) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
  }
  return {};
}

std::vector<std::string> installed_ocr_languages() {
  std::set<std::string> found;
  auto folder = tessdata_folder();
  std::error_code ec;
  if (folder.empty()) return {};
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    auto name = entry.path().filename().string();
    if (!name.ends_with(".traineddata")) continue;
    name.resize(name.size() - std::string_view(".traineddata").size());
    if (name.empty() || name == "osd" || name == "equ") continue;
    found.insert(name);
  }
  std::vector<std::string> out;
  for (auto lang : kProgramOrder) {
    if (found.erase(std::string(lang))) out.emplace_back(lang);
  }
  out.insert(out.end(), found.begin(), found.end());
  return out;
}

std::optional<std::string> ocr_language_for_locale(std::string_view locale) {
  // "fr_FR.UTF-8@euro" -> language "fr", region "FR".
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  auto sep = locale.find_first_of("_-");
  std::string lang(locale.substr(0, sep));
  std::string region(sep == std::string_view::npos ? "" : locale.substr(sep + 1));
  for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lang == "zh") {
    bool traditional = region == "TW" || region == "HK" || region == "MO" || region == "Hant";
    return traditional ? "chi_tra" : "chi_sim";
  }
  for (auto [iso, tess] : kLocaleToTess)
    if (lang == iso) return std::string(tess);
  if (lang.size() == 3) return lang;
  return std::nullopt;
}

std::optional<std::string> user_ocr_language() {
  std::vector<std::string> candidates;
  if (const char* language = std::getenv("LANGUAGE"); language && *language) {
    std::string_view list(language);
    while (!list.empty()) {
      auto colon = list.find(':');
      candidates.emplace_back(list.substr(0, colon));
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(var); v && *v) {
      candidates.emplace_back(v);
      break;  // the first set one is the locale in force
    }
  }
  auto installed = installed_ocr_languages();
  for (const auto& c : candidates) {
    auto lang = ocr_language_for_locale(c);
    if (lang && std::find(installed.begin(), installed.end(), *lang) != installed.end()) return lang;
  }
  return std::nullopt;
}

OcrEngines::OcrEngines() = default;
OcrEngines::~OcrEngines() {
  for (auto& [lang, api] : engines_) api->End();
  if (script_detector_) script_detector_->End();
}

std::vector<std::string> OcrEngines::engine_languages(std::string_view script) const {
  std::vector<std::string> out;
  if (auto user = user_ocr_language()) out.push_back(*user);
  const auto installed = installed_ocr_languages();
  for (auto& lang : ocr_languages_for_script(installed, script)) out.push_back(std::move(lang));
  return out;
}

void OcrEngines::warm() {
  auto languages = engine_languages();
  if (!languages.empty()) make_engines({languages.front()});
}

void OcrEngines::release() {
  for (auto& [lang, api] : engines_) api->End();
  engines_.clear();
  failed_.clear();
  if (script_detector_) script_detector_->End();
  script_detector_.reset();
  script_detector_failed_ = false;
  // The word lists outlive their engines in Tesseract's own cache.
  tesseract::TessBaseAPI::ClearPersistentCache();
  return_free_memory();
}

void OcrEngines::make_engines(const std::vector<std::string>& languages) {
  std::vector<std::string> missing;
  for (const auto& lang : languages)
    if (!engines_.count(lang) && !failed_.count(lang) &&
        std::find(missing.begin(), missing.end(), lang) == missing.end())
      missing.push_back(lang);
  if (missing.empty()) return;
  // Engines share nothing but Tesseract's locked word-list cache, so each
  // starts on a thread of its own: the first page after a rest waits for
  // the slowest engine, not for all of them in a row.
  const std::string folder = tessdata_folder().string();
  struct Made {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    bool ok = false;
    std::exception_ptr error;
  };
  std::vector<Made> made(missing.size());
  auto make = [&](size_t i) {
    try {
      made[i].api = std::make_unique<tesseract::TessBaseAPI>();
      made[i].ok = made[i].api->Init(folder.c_str(), missing[i].c_str(), tesseract::OEM_DEFAULT) == 0;
    } catch (...) {
      made[i].error = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  size_t threaded = 1;
  for (; threaded < missing.size(); ++threaded) {
    try {
      threads.push_back(start_program_thread([&make, threaded] { make(threaded); }));
    } catch (const std::system_error&) {
      break;  // the rest start on this thread
    }
  }
  make(0);
  for (size_t i = threaded; i < missing.size(); ++i) make(i);
  for (auto& thread : threads) thread.join();
  for (size_t i = 0; i < missing.size(); ++i) {
    if (made[i].error) std::rethrow_exception(made[i].error);
    if (!made[i].ok) {
      failed_[missing[i]] = true;
      continue;
    }
    // Tesseract's own notes ("Estimating resolution...") are no use to
    // anyone. A setting all engines share: set here, with no engine
    // starting.
    made[i].api->SetVariable("debug_file", "/dev/null");
    engines_.emplace(missing[i], std::move(made[i].api));
  }
}

std::string OcrEngines::detect_script(const Pixmap& image, int dpi) {
  const std::string folder = tessdata_folder().string();
  if (!script_detector_ && !script_detector_failed_) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The script data is a classifier of the older engine only.
    if (api->Init(folder.c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) == 0) {
      api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
      api->SetVariable("min_characters_to_try", std::to_string(OCR_SCRIPT_SAMPLE).c_str());
      api->SetVariable("debug_file", "/dev/null");
      script_detector_ = std::move(api);
    } else {
      script_detector_failed_ = true;
    }
  }
  if (!script_detector_) return {};
  // The detection reads the resolution from the image itself (a raw buffer
  // has none, and Tesseract says so on every page), so it gets a gray
  // leptonica image with the resolution set.
  const int ch = channels(image.format);
  Pix* pix = pixCreate(static_cast<l_int32>(image.width), static_cast<l_int32>(image.height), 8);
  if (!pix) return {};
  l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels.data() + size_t(y) * image.stride;
    l_uint32* line = data + size_t(y) * wpl;
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* p = row + size_t(x) * ch;
      const unsigned gray = ch == 1 ? p[0] : (p[0] * 299u + p[1] * 587u + p[2] * 114u) / 1000u;
      SET_DATA_BYTE(line, x, gray);
    }
  }
  const int resolution = dpi > 0 ? dpi : 300;
  pixSetResolution(pix, resolution, resolution);
  script_detector_->SetImage(pix);
  // Tesseract looks for a zone file named after the input beside it; named
  // after its own data, it looks in the data folder, where none is, rather
  // than in the reader's working folder.
  const std::string zone_name = folder + "/osd";
  script_detector_->SetInputName(zone_name.c_str());
  const char* name = nullptr;
  int degrees = 0;
  float orientation_confidence = 0, script_confidence = 0;
  const bool found =
      script_detector_->DetectOrientationScript(&degrees, &orientation_confidence, &name, &script_confidence);
  std::string script = found && name ? name : "";
  script_detector_->Clear();
  pixDestroy(&pix);
  // "Common" (digits and punctuation) names no script a language writes.
  return script == "Common" ? std::string() : script;
}

std::variant<std::string, OcrFailure> OcrEngines::recognize(const Pixmap& image, int dpi) {
  if (image.width == 0 || image.height == 0 || image.pixels.size() < size_t(image.stride) * image.height)
    return OcrFailure{"OCR failed: the image has no pixels"};
  last_engines_run_ = 0;
  last_page_script_.clear();
  const std::vector<std::string> first_languages = engine_languages();
  if (first_languages.empty()) return OcrFailure{std::string(OCR_NO_LANGUAGE_MESSAGE)};
  // The first engine (the user's) reads alone: a page in the user's own
  // language costs that engine, and the others start only for a page that
  // needs them.
  const std::string& first = first_languages.front();
  make_engines({first});

  // Every reading is kept until the end: a later, surer one can put an
  // earlier best out of the running and bring back one before it.
  std::vector<OcrReading> readings;
  std::vector<std::string> reading_languages;
  std::optional<size_t> best;
  std::vector<const tesseract::TessBaseAPI*> read_by;
  // The page's script, once detected.
  std::string script;
  // The installed language the page's words are in, once a reading tells
  // it: a Latin one by its words, Japanese by its kana.
  std::string page_language;
  auto chinese = [](const std::string& lang) {
    return ocr_language_writes(lang, "Han") && !ocr_language_writes(lang, "Japanese");
  };
  // A reading with enough text ends the search only when Tesseract is sure
  // of it: another script's letters score as much as the right ones, and
  // only the readings after them would show how unsure they are. Once the
  // page's script is known, a sure reading in it by an engine of that script
  // needs no more text (a receipt of six lines).
  auto sure = [&] {
    if (!best) return false;
    const OcrReading& r = readings[*best];
    const bool script_known = !script.empty() && ocr_language_writes(reading_languages[*best], script);
    return r.own_script && (r.score > OCR_ENOUGH_SCORE || script_known) &&
           r.confidence >= OCR_SURE_CONFIDENCE;
  };
  // Reads the page with the engine of `lang`, when it has one that has not
  // read it yet: the user's language is often among the installed ones too,
  // and a second reading by the same engine is the same text.
  auto read = [&](const std::string& lang) -> std::optional<OcrFailure> {
    auto it = engines_.find(lang);
    if (it == engines_.end()) return std::nullopt;
    tesseract::TessBaseAPI* api = it->second.get();
    if (std::find(read_by.begin(), read_by.end(), api) != read_by.end()) return std::nullopt;
    read_by.push_back(api);
    ++last_engines_run_;
    api->SetImage(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                  channels(image.format), static_cast<int>(image.stride));
    api->SetSourceResolution(dpi > 0 ? dpi : 300);
    if (api->Recognize(nullptr) != 0) {
      api->Clear();
      return OcrFailure{"OCR failed: the recogniser could not read the image"};
    }
    std::string reading;
    std::unique_ptr<tesseract::ResultIterator> it_lines(api->GetIterator());
    if (it_lines) {
      do {
        std::unique_ptr<char[]> line(it_lines->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!line) continue;
        std::string_view text(line.get());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        reading.append(text);
        reading += '\n';
      } while (it_lines->Next(tesseract::RIL_TEXTLINE));
    }
    // The words' confidences come from the recognition just done.
    const int confidence = api->MeanTextConf();
    api->Clear();
    const double score = text_score(reading);
    const bool own_script = is_cjk_ocr_language(lang) != is_latin_text(reading);
    const bool japanese_page = ocr_language_writes(page_language, "Japanese");
    // A Japanese engine's reading with kana tells a Japanese page: no Chinese
    // engine reads kana, and each it reads as a Han letter weighs more.
    if (page_language.empty() && own_script && ocr_language_writes(lang, "Japanese") &&
        is_japanese_text(reading)) {
      page_language = lang;
      for (size_t i = 0; i < readings.size(); ++i)
        readings[i].kana_read_as_han = chinese(reading_languages[i]);
    }
    readings.push_back({std::move(reading), score, confidence, own_script, lang == page_language,
                        japanese_page && chinese(lang)});
    reading_languages.push_back(lang);
    best = best_reading(readings);
    return std::nullopt;
  };
  // Learns the page's language from the reading just made, when it is Latin
  // text whose words are in an installed Latin language, and reads the page
  // with that language's engine: another Latin engine reads as many letters
  // as surely, but not the page's accents ("Sé6hne" for "Söhne").
  size_t readings_judged = 0;
  auto read_in_page_language = [&]() -> std::optional<OcrFailure> {
    // Each reading's words are judged once: an engine that had read the page
    // already brought none.
    if (!language_of_text_ || !page_language.empty() || readings.size() == readings_judged)
      return std::nullopt;
    readings_judged = readings.size();
    const OcrReading& last = readings.back();
    if (!last.own_script || is_cjk_ocr_language(reading_languages.back())) return std::nullopt;
    const std::string code = language_of_text_(last.text);
    if (code.empty()) return std::nullopt;
    const auto lang = ocr_language_for_locale(code);
    if (!lang || is_cjk_ocr_language(*lang) || !ocr_language_writes(*lang, "Latin")) return std::nullopt;
    // A language without an engine here tells nothing the search can use.
    make_engines({*lang});
    if (!engines_.contains(*lang)) return std::nullopt;
    page_language = *lang;
    for (size_t i = 0; i < readings.size(); ++i)
      readings[i].of_page_language = reading_languages[i] == page_language;
    best = best_reading(readings);
    return read(page_language);
  };

  if (auto f = read(first)) return *f;
  if (auto f = read_in_page_language()) return *f;
  if (!sure()) {
    // The page's script says which engines read next. Where the detection
    // finds none, a Chinese, Japanese or Korean engine's reading of Latin
    // text still tells a Latin page.
    script = detect_script(image, dpi);
    if (script.empty() && !readings.empty() && is_cjk_ocr_language(first) && !readings.front().own_script)
      script = "Latin";
    last_page_script_ = script;
    const std::vector<std::string> languages = engine_languages(script);
    make_engines(languages);
    // A page in a script the user's language does not write is read by
    // every engine of that script before a sure reading ends the search:
    // the first of them (English) is as sure of a German page as of an
    // English one, and only the German engine, surer still, reads its
    // umlauts. Once a page's words have told its language, that language's
    // engine has read it, and a sure reading ends the search: of a page of
    // Han's engines the Japanese one reads first, and its reading with kana
    // tells a Japanese page before the Chinese engines read it.
    size_t script_end = 0;
    if (!script.empty() && !ocr_language_writes(first, script))
      for (size_t i = 0; i < languages.size(); ++i)
        if (ocr_language_writes(languages[i], script)) script_end = i + 1;
    for (size_t i = 0; i < languages.size(); ++i) {
      if (auto f = read(languages[i])) return *f;
      if (auto f = read_in_page_language()) return *f;
      if ((i + 1 >= script_end || !page_language.empty()) && sure()) break;
    }
  }
  if (last_engines_run_ == 0) return OcrFailure{std::string(OCR_NO_LANGUAGE_MESSAGE)};
  return best ? std::move(readings[*best].text) : std::string();
}

}  // namespace tarnel::platform
