// Unicode helpers over UTF-8 text: decoding, character properties and full
// case mapping through ICU. Case mapping uses the root locale, never the
// user's, so that a Turkish or Lithuanian desktop does not change how
// documents are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"

namespace tarnel::unicode {

// One decoded character and the number of bytes it took. An ill-formed byte
// decodes as U+FFFD with length 1.
struct Decoded {
  char32_t cp;
  size_t len;
};
Decoded decode(std::string_view text, size_t pos);
// The character that ends just before byte `pos` (which must be > 0).
Decoded decode_before(std::string_view text, size_t pos);
// The scalar values of `text`, ill-formed bytes as U+FFFD one each, and back.
std::u32string decode_all(std::string_view text);
std::string encode(std::u32string_view text);
// True when `pos` is 0, the size, or the start of a character.
bool is_char_boundary(std::string_view text, size_t pos);
using tarnel::append_utf8;
// Number of Unicode scalar values.
size_t char_count(std::string_view text);

// Properties, as Unicode defines them.
bool is_alphabetic(char32_t cp);   // Alphabetic property
bool is_numeric(char32_t cp);      // general category Nd, Nl or No
bool is_white_space(char32_t cp);  // White_Space property
bool is_lowercase(char32_t cp);    // Lowercase property
bool is_uppercase(char32_t cp);    // Uppercase property
inline bool is_alphanumeric(char32_t cp) {
  return is_alphabetic(cp) || is_numeric(cp);
}
// Number of Alphabetic characters (ASCII A-Z and a-z, and from U+00AA up the
// characters with the property), counted up to `limit`: a caller asking
// whether there are at least n stops reading a long text at the n-th.
size_t letter_count(std::string_view text, size_t limit = SIZE_MAX);

// Full case mapping of the whole text: one character may become several
// ("ẞ" -> "ß" lower, "ß" -> "SS" upper, "İ" -> "i̇" lower), so the result's
// byte offsets need not line up with the input's.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// The text without Unicode white space at either end.
std::string_view trim(std::string_view text);
// The maximal runs of non-white-space characters, in order.
std::vector<std::string_view> split_white(std::string_view text);

}  // namespace tarnel::unicode
