// Byte-order-mark decoding, truncation and letter counting.
#include "extract/text_decode.h"

#include "common/unicode.h"

#include <cstdint>

namespace tarnel::extract {

namespace {


constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// UTF-8 with one U+FFFD per maximal subpart of an ill-formed sequence: a valid
// lead byte and the continuation bytes that could still have completed it are
// replaced together; any other bad byte is replaced alone.
std::string decode_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t len = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < len && i + k < s.size(); ++k) {
      auto b = static_cast<uint8_t>(s[i + k]);
      uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (b < l || b > h) break;
    }
    if (k == len) {
      out.append(s.substr(i, len));
    } else {
      out += kReplacement;
    }
    i += k;
  }
  return out;
}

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
  if (bytes.starts_with("\xEF\xBB\xBF")) return decode_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), false);
  return decode_utf8(bytes);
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

size_t count_letters(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = unicode::decode(text, i);
    i += len;
    if (unicode::is_alphabetic(cp)) ++n;
  }
  return n;
}

}  // namespace tarnel::extract
