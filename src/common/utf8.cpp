#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace tarnel {
namespace {

// The length of the sequence lead byte `c` starts (0: none) and the bounds of
// its second byte, which rule out overlong forms, surrogates and anything
// above U+10FFFF.
struct Lead {
  size_t len;
  uint8_t lo, hi;
};
Lead lead(uint8_t c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c >= 0xE0 && c <= 0xEF) return {3, uint8_t(c == 0xE0 ? 0xA0 : 0x80), uint8_t(c == 0xED ? 0x9F : 0xBF)};
  if (c >= 0xF0 && c <= 0xF4) return {4, uint8_t(c == 0xF0 ? 0x90 : 0x80), uint8_t(c == 0xF4 ? 0x8F : 0xBF)};
  return {0, 0, 0};
}

// The bytes from text[i] that belong together: the whole sequence when it
// is well formed (`complete` set), else its maximal subpart (at least one
// byte).
size_t walk(std::string_view text, size_t i, bool& complete) {
  const uint8_t c = static_cast<uint8_t>(text[i]);
  complete = c < 0x80;
  if (complete) return 1;
  const Lead l = lead(c);
  if (l.len == 0) return 1;
  size_t k = 1;
  for (; k < l.len && i + k < text.size(); ++k) {
    const uint8_t b = static_cast<uint8_t>(text[i + k]);
    if (b < (k == 1 ? l.lo : 0x80) || b > (k == 1 ? l.hi : 0xBF)) return k;
  }
  complete = k == l.len;
  return k;
}

}  // namespace

size_t utf8_sequence_length(std::string_view text, size_t i) {
  bool complete;
  const size_t n = walk(text, i, complete);
  return complete ? n : 0;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // ASCII, most of any markup, eight bytes at a time: walking it a
    // sequence at a time cost more than parsing the markup did.
    if (text.size() - i >= 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool complete;
    const size_t n = walk(text, i, complete);
    if (complete)
      out.append(text.substr(i, n));
    else
      out += "\xEF\xBF\xBD";
    i += n;
  }
  return out;
}

}  // namespace tarnel
