// Byte-order-mark decoding and truncation.
#include "extract/text_decode.h"

#include "common/utf8.h"

#include <cstdint>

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

}  // namespace

std::string decode_text_bytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), false);
  return utf8_lossy(bytes);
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
