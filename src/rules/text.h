// Text helpers shared by the analysis rules: the width normalisation and the
// analysis lines, phrase matching on word boundaries (CJK phrases match
// anywhere), and the small formatting helpers of the reason texts.
//
// Every text handed to these functions is well-formed UTF-8; the analysis
// driver makes sure of it once for the whole document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel::rules {

// Hangul Jamo and syllables, kana, CJK ideographs and compatibility
// ideographs, half-width katakana.
bool is_cjk(char32_t cp);
bool contains_cjk(std::string_view text);
// An ASCII letter or digit, or a character Unicode calls alphabetic or numeric.
bool is_word_char(char32_t cp);

// ASCII byte classes and case, for the scans that pass over a long line byte
// by byte; a byte of a multi-byte character is none of them.
inline bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_letter(char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
inline bool is_ascii_white(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Full-width ASCII forms become ASCII, the ideographic space a space, the
// full-width yen and won signs their ordinary forms.
std::string normalize_width(std::string_view text);

// Non-empty lines of `text`, white space collapsed to single spaces and " ,"
// closed up to ",", at most `limit` of them; the rest is never read. A
// column gap (a tab, or three blanks or more: a PDF's printed row keeps its
// columns apart so, a sheet's row its cells) becomes two spaces, so that a
// phrase, whose words are a blank apart, never matches across it.
std::vector<std::string> collect_lines(std::string_view text, size_t limit);
// The first column of each line `collect_lines` gives, in its order: the
// words before the line's first wide gap as written (a tab, or three blanks
// or more: a PDF's printed row keeps its columns apart so, a sheet's row
// its cells), collapsed as the line is; empty for a line of one column.
std::vector<std::string> collect_first_columns(std::string_view text, size_t limit);
// Whether each line `collect_lines` gives, in its order, begins after a wide
// gap (a tab, or three blanks or more): text printed away from the left
// margin, as the addressee's block of a letter set at the right.
std::vector<bool> collect_set_right(std::string_view text, size_t limit);

using ByteRange = std::pair<size_t, size_t>;  // start, end (exclusive)

// Accepted occurrences of `phrase` in `text`, left to right without overlap.
// A phrase holding a CJK character matches anywhere; any other needs a
// non-word character (or the edge) before it and, unless it ends with ":",
// after it.
std::vector<ByteRange> find_phrase_matches(std::string_view text, std::string_view phrase);
// The first accepted occurrence at or after byte `from`, or nothing.
std::optional<ByteRange> next_phrase_match(std::string_view text, std::string_view phrase, size_t& from);
// True when `find_phrase_matches` would find something (stops at the first).
bool has_phrase_match(std::string_view text, std::string_view phrase);
// Lines joined by line feeds, for finding many phrases in all lines at once:
// a phrase never holds a line feed and a line feed is no word character, so a
// search of the joined text finds exactly what a search of each line would.
// A filter of the text's byte trigrams skips most phrases without a search.
class JoinedLines {
 public:
  explicit JoinedLines(std::span<const std::string> lines);
  const std::string& text() const { return text_; }
  // False only when `phrase` certainly does not occur in the text.
  bool may_contain(std::string_view phrase) const;
  bool has_phrase(std::string_view phrase) const {
    return may_contain(phrase) && has_phrase_match(text_, phrase);
  }
  // The line holding byte `offset` of the joined text, and where it starts.
  size_t line_of(size_t offset) const;
  size_t line_start(size_t line) const { return starts_[line]; }

 private:
  size_t slot(const char* p) const;
  std::string text_;
  std::vector<size_t> starts_;
  std::vector<uint64_t> bits_;
  unsigned shift_ = 0;
};

// True when `phrase` occurs with no word character directly before or after
// it, whatever the phrase holds.
bool contains_word(std::string_view text, std::string_view phrase);

// True when `key` (ASCII, lower case, holding neither "s" nor "k") occurs in
// `text` with ASCII letters in either case: so wherever a caseless pattern
// finds `key`. Of the ASCII letters only "s" and "k" have case partners
// outside ASCII, which this would miss.
bool contains_ascii_caseless(std::string_view text, std::string_view key);

// True when `s` is exactly one of `list`.
bool one_of(std::string_view s, std::span<const std::string_view> list);

// True when one of the first eight `lines` contains one of `phrases` as a word.
bool heading_mentions(std::span<const std::string> lines, std::span<const std::string_view> phrases);

struct ListedValue {
  std::string_view phrase;
  std::string_view value;
};
// The value of the first table entry whose phrase some line contains as a word.
std::optional<std::string> first_listed_value(std::span<const std::string> lines,
                                              std::span<const ListedValue> table);

// Each space-separated part with its first character upper-cased and the rest
// lower-cased (full mapping: "ß" -> "SS"); runs of spaces survive.
std::string title_case(std::string_view text);
// The first `n` white-space separated words of `text`.
std::vector<std::string_view> first_words(std::string_view text, size_t n);

// Whether `s` starts with a label separator ("-", ":" or the full-width
// colon), and its length in bytes.
bool starts_with_separator(std::string_view s, size_t& len);
// `s` without the Unicode white space at its start.
std::string_view skip_leading_white(std::string_view s);

}  // namespace tarnel::rules
