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
// What one character of a letter or digit holds, in quarters of a Latin
// letter: a Han character says about as much as 2.75 Latin letters, a Hangul
// syllable 2.5, a kana 1.5. Counting texts of different scripts alike (the
// analysis' "little text", the choice between OCR readings) needs this.
inline size_t script_weight_quarters(char32_t cp) {
  if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0xF900 && cp <= 0xFAFF))
    return 11;                                                                     // Han
  if (cp >= 0xAC00 && cp <= 0xD7AF) return 10;                                     // Hangul syllables
  if ((cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0xFF66 && cp <= 0xFF9F)) return 6;  // kana
  return 4;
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

// The text in Unicode Normalization Form C (composed: "u" and a combining
// diaeresis become "ü"), so that texts which show alike compare alike
// whichever form a system sent them in. The text unchanged when it is
// already in that form.
std::string to_nfc(std::string_view text);

// The text without Unicode white space at either end.
std::string_view trim(std::string_view text);
// The maximal runs of non-white-space characters, in order.
std::vector<std::string_view> split_white(std::string_view text);

// The bidirectional controls: embeddings and overrides (U+202A to U+202E),
// isolates (U+2066 to U+2069) and marks (U+200E, U+200F, U+061C).
// Invisible, they only change the order in which the characters around them
// are shown ("Invoice_\u202Efdp.exe" shows as "Invoice_exe.pdf"), and an
// isolate or an embedding reaches past any end a text could give it.
bool is_direction_control(char32_t cp);

// Drawn in place of each direction control: visible, and of no direction
// of its own, so it moves nothing around it (the page's mark too).
inline constexpr std::string_view kControlMark = "\xEF\xBF\xBD";  // U+FFFD

// `text` with every direction control replaced by kControlMark; unchanged
// when it holds none.
std::string confine_direction_controls(std::string_view text);

// The invisible characters, the one rule for every place that shows or
// writes outside text (the page, the tray and notifications, the connector,
// the log's marks, the names the program makes): the format characters
// (Unicode's class Cf: the direction controls, zero-width spaces and
// joiners, the word joiner, the byte-order mark, the soft hyphen, the tag
// characters, ...), the other default-ignorable characters (the combining
// grapheme joiner U+034F, the Hangul fillers U+115F, U+1160, U+3164, U+FFA0,
// ...) and the line and paragraph separators (U+2028, U+2029); less what is
// drawn: the prepended concatenation marks (U+0600 ARABIC NUMBER SIGN) and
// the variation selectors, which choose how the character before them is
// drawn (an emoji's U+FE0F). Each draws as nothing ("Ac\u200Bme Corp" shows
// as "Acme Corp"), a run of tag characters spells a text no reader sees,
// and a separator breaks a line where a name shows none. The page holds the
// same class (ui/src/components/text.tsx).
bool is_invisible_character(char32_t cp);

// Outside text (a name, a path, a reason, a document's text) as the program
// shows it and hands it over: every invisible character replaced by
// kControlMark; the text unchanged when it holds none. The same rule as the
// page's.
std::string confine_invisible_characters(std::string_view text);

// How many invisible characters `text` holds.
size_t count_invisible_characters(std::string_view text);

}  // namespace tarnel::unicode
