// Byte-order-mark decoding and truncation.
#include "extract/text_decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/unicode.h"
#include "common/utf8.h"

namespace tarnel::extract {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string decode_utf16(std::string_view s, bool little) {
  std::string out;
  out.reserve(s.size());
  size_t units = s.size() / 2;
  auto unit = [&](size_t k) -> uint32_t {
    auto a = static_cast<uint8_t>(s[2 * k]), b = static_cast<uint8_t>(s[2 * k + 1]);
    return little ? (a | (b << 8)) : ((a << 8) | b);
  };
  for (size_t k = 0; k < units; ++k) {
    uint32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      uint32_t v = unit(k + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++k;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF)
      out += kReplacement;
    else
      append_utf8(out, u);
  }
  return out;
}

// The legacy code pages text of the program's languages is still written
// in: Windows-1252 for the Western European ones (ISO-8859-1 text reads the
// same in it, and its euro sign is 0x80), Shift_JIS, the Korean CP949 (a
// superset of EUC-KR), GB18030 and Big5. The charset detector's name of
// each, and the converter used for it.
struct CodePage {
  std::string_view detected;
  const char* converter;
  std::string_view language;  // the user's language that writes it; empty: any
};
constexpr CodePage kCodePages[] = {{"windows-1252", "windows-1252", ""}, {"ISO-8859-1", "windows-1252", ""},
                                   {"Shift_JIS", "Shift_JIS", "ja"},     {"EUC-KR", "windows-949", "ko"},
                                   {"GB18030", "GB18030", "zh-Hans"},    {"Big5", "Big5", "zh-Hant"}};

// `bytes` in the code page `converter`; nothing when a byte sequence is no
// character of it.
std::optional<std::string> decode_strictly(std::string_view bytes, const char* converter) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(converter, &status), &ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::unique_ptr<UConverter, decltype(&ucnv_close)> utf8(ucnv_open("UTF-8", &status), &ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  // A byte read gives at most one character, at most four bytes of UTF-8.
  std::string out(bytes.size() * 4 + 4, '\0');
  char* target = out.data();
  const char* source = bytes.data();
  ucnv_convertEx(utf8.get(), conv.get(), &target, out.data() + out.size(), &source,
                 bytes.data() + bytes.size(), nullptr, nullptr, nullptr, nullptr, true, true, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(target - out.data()));
  // A byte the code page leaves to private use or to a control character
  // (what ICU maps Shift_JIS's 0xFF and Windows-1252's 0x81 to) is text of
  // another code page.
  for (size_t i = 0; i < out.size();) {
    const unicode::Decoded d = unicode::decode(out, i);
    i += d.len;
    const bool control = (d.cp < 0x20 && d.cp != '\t' && d.cp != '\n' && d.cp != '\r' && d.cp != '\f') ||
                         (d.cp >= 0x7F && d.cp <= 0x9F);
    if (control || (d.cp >= 0xE000 && d.cp <= 0xF8FF)) return std::nullopt;
  }
  return out;
}

// Text that is not valid UTF-8 and declares no charset, decoded in the
// legacy code page it was written in: the charset detector's likeliest one
// among kCodePages that decodes every byte; Windows-1252 when none does. The
// East Asian code pages share most byte pairs, and on a short text the
// detector often finds several of them equally likely: among those the one
// of the user's language is taken. A text the detector takes for UTF-8
// with a damaged sequence stays UTF-8.
std::string decode_legacy(std::string_view bytes, std::string_view language) {
  struct Found {
    const CodePage* page;
    int32_t confidence;
  };
  std::vector<Found> found_pages;  // in the detector's order, likeliest first
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), &ucsdet_close);
  if (U_SUCCESS(status)) {
    // The detector looks at a sample; the first 64 KiB say as much as more.
    const auto sample = static_cast<int32_t>(std::min<size_t>(bytes.size(), 64 * 1024));
    ucsdet_setText(detector.get(), bytes.data(), sample, &status);
    int32_t found = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &found, &status);
    for (int32_t i = 0; U_SUCCESS(status) && i < found; ++i) {
      UErrorCode match_status = U_ZERO_ERROR;
      const char* name = ucsdet_getName(matches[i], &match_status);
      const int32_t confidence = ucsdet_getConfidence(matches[i], &match_status);
      if (U_FAILURE(match_status) || name == nullptr) continue;
      if (found_pages.empty() && std::string_view(name) == "UTF-8") return utf8_lossy(bytes);
      for (const CodePage& page : kCodePages)
        if (page.detected == name) found_pages.push_back({&page, confidence});
    }
  }
  std::vector<const CodePage*> order;
  if (!language.empty() && !found_pages.empty())
    for (const Found& f : found_pages)
      if (f.page->language == language && f.confidence >= found_pages.front().confidence)
        order.push_back(f.page);
  for (const Found& f : found_pages) order.push_back(f.page);
  for (const CodePage* page : order)
    if (auto text = decode_strictly(bytes, page->converter)) return std::move(*text);
  if (auto text = decode_strictly(bytes, "windows-1252")) return std::move(*text);
  return utf8_lossy(bytes);
}

}  // namespace

std::string decode_text_bytes(std::string_view bytes, std::string_view language) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), false);
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return decode_legacy(bytes, language);
}

std::string truncate_text(std::string text) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == MAX_EXTRACTED_CHARS) {
      text.resize(i);
      break;
    }
    ++chars;
  }
  return text;
}

}  // namespace tarnel::extract
