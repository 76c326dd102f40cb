/*
 * Forwards the Unicode work to the common helpers and does the ASCII trimming and folding itself,
 * byte by byte.
 */
#include "naming/unicode_text.h"

#include "common/unicode.h"

namespace tarnel::naming::text {

std::u32string decode(std::string_view s) {
  std::u32string out;
  // Each scalar value takes at least one byte, so the byte count is room enough.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unicode::Decoded d = unicode::decode(s, i);
    out.push_back(d.cp);
    i += d.len;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) { unicode::append_utf8(out, c); }

std::string encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) unicode::append_utf8(out, c);
  return out;
}

size_t char_count(std::string_view s) { return unicode::char_count(s); }

bool is_white_space(char32_t c) { return unicode::is_white_space(c); }

bool is_letter_or_number(char32_t c) { return unicode::is_alphanumeric(c); }

std::string_view trim_white_space(std::string_view s) { return unicode::trim(s); }

// The result is a view into `s` and lives no longer than that text. For "_a.b_" with the set "_."
// `first` is 1 and `last` is 3, which gives "a.b"; the inner dot stays.
std::string_view trim_ascii(std::string_view s, std::string_view set) {
  const size_t first = s.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(set);
  return s.substr(first, last - first + 1);
}

std::string to_lower(std::string_view s) { return unicode::to_lower(s); }

// Bytes above 0x7F lie outside both ranges, so multi-byte UTF-8 characters pass unchanged.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool equal_ascii_ci(std::string_view a, std::string_view b) {
  // ASCII folding keeps the length, so unequal sizes settle it and one index serves both texts.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace tarnel::naming::text
