// The XML reference decoder, apart from the Office part reader so that the
// converters of the main process link no ZIP library for it.
#include <algorithm>
#include <string>
#include <utility>

#include "common/utf8.h"
#include "extract/office_text.h"

namespace tarnel::extract {

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_dec(char c) {
  return c >= '0' && c <= '9';
}

// The length of the reference at text[i] ("&...;") and what replaces it
// (possibly nothing), or 0 when no complete reference starts there.
size_t match_reference(std::string_view text, size_t i, std::string& replacement) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
  for (auto [name, value] : kNamed) {
    if (text.substr(i, name.size()) == name) {
      replacement = value;
      return name.size();
    }
  }
  if (i + 1 >= text.size() || text[i + 1] != '#') return 0;
  bool hex = i + 2 < text.size() && text[i + 2] == 'x';
  size_t k = i + (hex ? 3 : 2), digits_start = k;
  // Saturate: a number past U+10FFFF is removed however many digits it has.
  uint64_t value = 0;
  while (k < text.size() && (hex ? is_hex(text[k]) : is_dec(text[k]))) {
    char c = text[k];
    uint32_t d = is_dec(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    value = std::min<uint64_t>(value * (hex ? 16 : 10) + d, 0x110000);
    ++k;
  }
  if (k == digits_start || k >= text.size() || text[k] != ';') return 0;
  replacement.clear();
  if (value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
    append_utf8(replacement, static_cast<uint32_t>(value));
  return k + 1 - i;
}

}  // namespace

std::string decode_xml_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::string replacement;
  size_t i = 0;
  while (i < text.size()) {
    size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    if (size_t len = match_reference(text, amp, replacement)) {
      out += replacement;
      i = amp + len;
    } else {
      out += '&';
      i = amp + 1;
    }
  }
  return out;
}

}  // namespace tarnel::extract
