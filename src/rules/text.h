// Text helpers shared by the analysis rules: the width normalisation and the
// analysis lines, phrase matching on word boundaries (CJK phrases match
// anywhere), and the small formatting helpers of the reason texts.
//
// Every text handed to these functions is well-formed UTF-8; the analysis
// driver makes sure of it once for the whole document.
#pragma once

#include <cstddef>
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

// Full-width ASCII forms become ASCII, the ideographic space a space, the
// full-width yen and won signs their ordinary forms.
std::string normalize_width(std::string_view text);

// Non-empty lines of `text`, white space collapsed to single spaces and " ,"
// closed up to ",", at most `limit` of them; the rest is never read.
std::vector<std::string> collect_lines(std::string_view text, size_t limit);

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
// True when `phrase` occurs with no word character directly before or after
// it, whatever the phrase holds.
bool contains_word(std::string_view text, std::string_view phrase);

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

}  // namespace tarnel::rules
