// ASCII-only letter case, for names the program compares as the user typed
// them (setting names, document types, sheet names, path texts): only A-Z and
// a-z change, every other byte, UTF-8 included, stays as it is.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tarnel {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// `text` without leading and trailing bytes of `set` (ASCII characters).
constexpr std::string_view trim_ascii(std::string_view text, std::string_view set) {
  const size_t first = text.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(set) - first + 1);
}

// Equal byte for byte once ASCII letters are folded.
constexpr bool equal_ascii_ci(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace tarnel
