// ICU behind the Unicode helpers. ASCII takes a fast path everywhere: most
// document text is ASCII and the analysis lower-cases every line.
#include "common/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace tarnel::unicode {
namespace {

// Gates the ICU-free paths of to_lower, to_upper and to_nfc. Empty text counts as ASCII, so those
// three return an empty string without calling ICU.
bool is_ascii(std::string_view text) {
  // The bytes are read as unsigned char because plain char may be signed; 0xC3 would then be
  // negative and pass the test below.
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

// `pos` must be less than text.size(), since the byte there is read without a check; the loops in
// this file test that before each call.
Decoded decode(std::string_view text, size_t pos) {
  const size_t len = utf8_sequence_length(text, pos);
  // Length 1, not 0, keeps every loop that adds `len` moving. A cut-off sequence gives one U+FFFD
  // per byte: E2 82 at the end of a text decodes as two, where utf8_lossy writes a single one.
  if (len == 0) return {0xFFFD, 1};
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  if (len == 1) return {b(0), 1};
  // The lead byte keeps 7 - len bits; each continuation byte gives six.
  char32_t cp = b(0) & (0x7F >> len);
  // For the bytes E2 82 AC, `cp` starts as 0xE2 & 0x0F = 2, becomes 0x82 after the second byte and
  // 0x20AC after the third.
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(k) & 0x3F);
  return {cp, len};
}

std::u32string decode_all(std::string_view text) {
  std::u32string out;
  // A character takes at least one byte, so the byte count is an upper bound and the string never
  // grows again.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    out.push_back(d.cp);
    i += d.len;
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  // append_utf8 does not check its argument, so surrogates and values above U+10FFFF must not be
  // in `text`.
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

Decoded decode_before(std::string_view text, size_t pos) {
  // With `pos` at 0 this would wrap round to the largest size_t.
  size_t start = pos - 1;
  // Walk back over at most three continuation bytes.
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  Decoded d = decode(text, start);
  // The character found must end exactly at `pos`; otherwise the byte before `pos` stands alone as
  // ill-formed. For "a" followed by a stray 0x80 and `pos` 2, the walk goes back to "a", whose end
  // is 1, so the answer is U+FFFD of length 1.
  if (start + d.len != pos) return {0xFFFD, 1};
  return d;
}

bool is_char_boundary(std::string_view text, size_t pos) {
  // The end is accepted here, before text[pos] is read below, where it would be out of range.
  if (pos == 0 || pos == text.size()) return true;
  if (pos > text.size()) return false;
  // Only the byte's form is looked at, so a stray continuation byte is no boundary, although
  // decode steps onto it as a character of its own.
  return (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); i += decode(text, i).len) ++n;
  return n;
}

size_t letter_count(std::string_view text, size_t limit) {
  size_t n = 0;
  // A `limit` of 0 returns 0 without reading anything.
  for (size_t i = 0; i < text.size() && n < limit;) {
    const Decoded d = decode(text, i);
    if (is_alphabetic(d.cp)) ++n;
    i += d.len;
  }
  return n;
}

bool is_alphabetic(char32_t cp) {
  // Setting bit 0x20 maps A-Z onto a-z and brings no other character into the range: "@" becomes
  // 0x60, just below "a", and "[" becomes 0x7B, just above "z".
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  int8_t t = u_charType(static_cast<UChar32>(cp));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool is_white_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

bool is_lowercase(char32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_LOWERCASE);
}

bool is_uppercase(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE);
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  std::string out;
  // The sink appends to `out`; the size is only a hint for reserving, as the mapped text may be
  // longer.
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale; a null locale would be the process's default.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                            nullptr, status);
  // On failure the input comes back unchanged, and whatever the sink already holds is dropped.
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

std::string to_nfc(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it must not be deleted.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
  // A failed check leaves its error in `status`, and ICU functions do nothing when handed a
  // failure, so it is cleared before normalizing.
  status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

std::string to_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
  }
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  // The root locale matters here too: Turkish rules would turn the "i" of a mixed text into "İ".
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

std::string_view trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e) {
    Decoded d = decode(text, b);
    if (!is_white_space(d.cp)) break;
    b += d.len;
  }
  // Text of white space alone has already brought `b` up to `e`, so this loop is skipped and the
  // result is empty. The condition also keeps decode_before's position above 0.
  while (e > b) {
    Decoded d = decode_before(text, e);
    if (!is_white_space(d.cp)) break;
    e -= d.len;
  }
  return text.substr(b, e - b);
}

std::vector<std::string_view> split_white(std::string_view text) {
  std::vector<std::string_view> out;
  // `word` is the start of the current word, or npos between words. In " ab c" it is set to 1,
  // cleared at 3 after "ab" is stored, and set again to 4.
  size_t i = 0, word = std::string_view::npos;
  while (i < text.size()) {
    Decoded d = decode(text, i);
    if (is_white_space(d.cp)) {
      if (word != std::string_view::npos) out.push_back(text.substr(word, i - word));
      word = std::string_view::npos;
    } else if (word == std::string_view::npos) {
      word = i;
    }
    i += d.len;
  }
  // A last word with no white space after it is stored only here.
  if (word != std::string_view::npos) out.push_back(text.substr(word));
  return out;
}

bool is_direction_control(char32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F ||
         cp == 0x061C;
}

namespace {

// `text` with every character `hidden` takes replaced by kControlMark.
std::string confine(std::string_view text, bool (*hidden)(char32_t)) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const Decoded each = decode(text, pos);
    if (hidden(each.cp)) {
      out += kControlMark;
    } else {
      // The source bytes are copied rather than `cp` encoded again, so an ill-formed byte passes
      // through as it is.
      out.append(text, pos, each.len);
    }
    pos += each.len;
  }
  return out;
}

}  // namespace

std::string confine_direction_controls(std::string_view text) {
  return confine(text, is_direction_control);
}

bool is_invisible_character(char32_t cp) {
  // The two separators have categories of their own, Zl and Zp, so the format-character test below
  // would miss them.
  if (cp == 0x2028 || cp == 0x2029) return true;
  const UChar32 c = static_cast<UChar32>(cp);
  if (u_charType(c) != U_FORMAT_CHAR && !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
    return false;
  return !u_hasBinaryProperty(c, UCHAR_PREPENDED_CONCATENATION_MARK) &&
         !u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR);
}

std::string confine_invisible_characters(std::string_view text) {
  return confine(text, is_invisible_character);
}

size_t count_invisible_characters(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size();) {
    // Decoding as confine does makes the count equal the number of marks
    // confine_invisible_characters puts in; neighbours in a run count one each.
    const Decoded each = decode(text, pos);
    // Every invisible character lies above U+00AC; ASCII is passed quickly.
    if (each.cp > 0xAC && is_invisible_character(each.cp)) ++count;
    pos += each.len;
  }
  return count;
}

}  // namespace tarnel::unicode
