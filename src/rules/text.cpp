// Phrase matching and the text helpers of the analysis.
#include "rules/text.h"

#include <algorithm>
#include <cstring>

#include "common/unicode.h"

namespace tarnel::rules {

namespace u = tarnel::unicode;

bool is_cjk(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3130 && cp <= 0x318F) ||
         (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF66 && cp <= 0xFF9F);
}

bool contains_cjk(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    u::Decoded d = u::decode(text, i);
    if (is_cjk(d.cp)) return true;
    i += d.len;
  }
  return false;
}

bool is_word_char(char32_t cp) {
  // OR-ing 0x20 folds upper case onto lower case and brings no other ASCII character into a to z:
  // '@' becomes '`' and '[' becomes '{', both just outside. Digits are tested unfolded. An
  // underscore is no word character here, unlike in a regex \w.
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
  return u::is_alphabetic(cp) || u::is_numeric(cp);
}

std::string normalize_width(std::string_view text) {
  std::string out;
  // No replacement is longer in UTF-8 than what it replaces, so this one reservation covers the
  // whole result.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    u::Decoded d = u::decode(text, i);
    char32_t cp = d.cp;
    // The full-width block lies in ASCII order at a fixed distance: U+FF21 minus 0xFEE0 is 0x41,
    // "A".
    if (cp >= 0xFF01 && cp <= 0xFF5E)
      cp -= 0xFEE0;
    else if (cp == 0x3000)
      cp = U' ';
    else if (cp == 0xFFE5)
      cp = 0x00A5;
    else if (cp == 0xFFE6)
      cp = 0x20A9;
    if (cp == d.cp)
      out.append(text.substr(i, d.len));
    else
      u::append_utf8(out, cp);
    i += d.len;
  }
  return out;
}

namespace {

// The words of `raw` as u::split_white gives them, found byte by byte while
// the text is ASCII, where white space is the space and tab to carriage
// return.
std::vector<std::string_view> words_of(std::string_view raw) {
  std::vector<std::string_view> out;
  size_t word = std::string_view::npos;
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    // The first non-ASCII byte drops the words found so far and splits the whole line again, since
    // white space beyond ASCII takes decoding to recognise. Either way the words are views into
    // `raw`; collect_lines and collect_set_right subtract pointers and depend on that.
    if (c >= 0x80) return u::split_white(raw);
    if (is_ascii_white(raw[i])) {
      if (word != std::string_view::npos) out.push_back(raw.substr(word, i - word));
      word = std::string_view::npos;
    } else if (word == std::string_view::npos) {
      word = i;
    }
  }
  if (word != std::string_view::npos) out.push_back(raw.substr(word));
  return out;
}

// Calls `each(raw, words)` for the lines of `text` that hold a word, the
// first `limit` of them, with the line as written and its words.
template <class Each>
void each_line_with_words(std::string_view text, size_t limit, Each each) {
  size_t pos = 0, kept = 0;
  // `limit` counts lines that hold a word, so blank lines do not use it up. With `<=`, the empty
  // piece after a final line feed is still looked at, and dropped for having no words. The three
  // collectors below all walk the text through here, which keeps their results matched index by
  // index for the same text and limit.
  while (pos <= text.size() && kept < limit) {
    size_t nl = text.find('\n', pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    const std::vector<std::string_view> words = words_of(raw);
    if (!words.empty()) {
      each(raw, words);
      ++kept;
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
}

std::string joined_words(std::span<const std::string_view> words) {
  std::string line;
  for (std::string_view word : words) {
    if (!line.empty()) line += ' ';
    line.append(word);
  }
  return line;
}

// Whether the white space between two words of a line is a column gap: a
// tab, or three blanks or more.
bool is_column_gap(std::string_view between) {
  return between.find('\t') != std::string_view::npos || between.find("   ") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> collect_lines(std::string_view text, size_t limit) {
  std::vector<std::string> lines;
  each_line_with_words(text, limit, [&](std::string_view raw, const std::vector<std::string_view>& words) {
    // Words of one column are a blank apart, columns two: a phrase never
    // holds two blanks, so none reads across a printed gap ("Montant" of a
    // tax table and "Total HT" beside it are no "montant total").
    std::string line;
    for (size_t k = 0; k < words.size(); ++k) {
      if (k > 0) {
        // The words are views into `raw`, so pointer differences give the offsets of the white
        // space between them as it was written, before collapsing.
        const size_t gap_start = static_cast<size_t>(words[k - 1].data() + words[k - 1].size() - raw.data());
        const size_t gap_end = static_cast<size_t>(words[k].data() - raw.data());
        line += is_column_gap(raw.substr(gap_start, gap_end - gap_start)) ? "  " : " ";
      }
      line.append(words[k]);
    }
    if (line.find(" ,") != std::string::npos) {
      std::string closed;
      closed.reserve(line.size());
      for (size_t i = 0; i < line.size(); ++i) {
        size_t blanks = i;
        while (blanks < line.size() && line[blanks] == ' ') ++blanks;
        // A run of blanks that ends at a comma is left out, a two-blank column gap included: "a  ,
        // b" becomes "a, b". Setting `i` to the last blank lets the loop's increment land on the
        // comma, which is then copied. Other runs are copied blank by blank.
        if (blanks > i && blanks < line.size() && line[blanks] == ',') {
          i = blanks - 1;
          continue;
        }
        closed += line[i];
      }
      line = std::move(closed);
    }
    lines.push_back(std::move(line));
  });
  return lines;
}

std::vector<std::string> collect_first_columns(std::string_view text, size_t limit) {
  std::vector<std::string> columns;
  each_line_with_words(text, limit, [&](std::string_view raw, const std::vector<std::string_view>&) {
    // The left margin is passed over first; otherwise an indented line would seem to have its
    // first gap before its first word.
    size_t start = 0;
    while (start < raw.size() && is_ascii_white(raw[start])) ++start;
    size_t gap = std::string_view::npos;
    for (size_t i = start; i < raw.size() && gap == std::string_view::npos; ++i)
      if (raw[i] == '\t' || raw.substr(i, 3) == "   ") gap = i;
    // A line without a gap still pushes an empty string, so that the indexes stay in step with
    // those of collect_lines.
    columns.push_back(gap == std::string_view::npos ? std::string()
                                                    : joined_words(words_of(raw.substr(0, gap))));
  });
  return columns;
}

std::vector<bool> collect_set_right(std::string_view text, size_t limit) {
  std::vector<bool> out;
  each_line_with_words(text, limit, [&](std::string_view raw, const std::vector<std::string_view>& words) {
    // `words` is never empty here, as each_line_with_words passes on no line without a word. The
    // part tested is the white space before the first word.
    out.push_back(is_column_gap(raw.substr(0, static_cast<size_t>(words.front().data() - raw.data()))));
  });
  return out;
}

namespace {

bool word_before(std::string_view text, size_t pos) {
  // The start of the text counts as a boundary, and so does its end in word_after. Whole
  // characters are decoded, so an accented letter next to a phrase blocks it as a plain one does.
  return pos > 0 && is_word_char(u::decode_before(text, pos).cp);
}

bool word_after(std::string_view text, size_t pos) {
  return pos < text.size() && is_word_char(u::decode(text, pos).cp);
}

size_t find_bytes(std::string_view text, std::string_view phrase, size_t from) {
  // Testing `from` first keeps the subtraction from wrapping. next_phrase_match leaves `from` one
  // past the text's size when it is done, and this turns a further call into "not found".
  if (from > text.size() || phrase.size() > text.size() - from) return std::string_view::npos;
  const void* hit = memmem(text.data() + from, text.size() - from, phrase.data(), phrase.size());
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

}  // namespace

// `from` is both input and output: it moves past each candidate, so calling again with the same
// variable goes on to the next match. For "total" in "subtotal total", the hit at 3 is refused
// because "b" stands before it, `from` becomes 8, and the hit at 9 is returned as {9, 14}. An
// empty phrase gives nothing, which also ends the loop in find_phrase_matches.
std::optional<ByteRange> next_phrase_match(std::string_view text, std::string_view phrase, size_t& from) {
  if (phrase.empty()) return std::nullopt;
  const bool cjk = contains_cjk(phrase);
  // A label ending in a colon may touch its value: "total:" is accepted in "total:12".
  const bool open_right = phrase.back() == ':';
  for (;;) {
    size_t at = find_bytes(text, phrase, from);
    if (at == std::string_view::npos) {
      from = text.size() + 1;
      return std::nullopt;
    }
    size_t end = at + phrase.size();
    from = end;  // no overlap, accepted or not
    if (cjk) return ByteRange{at, end};
    if (word_before(text, at)) continue;
    if (!open_right && word_after(text, end)) continue;
    return ByteRange{at, end};
  }
}

std::vector<ByteRange> find_phrase_matches(std::string_view text, std::string_view phrase) {
  std::vector<ByteRange> out;
  size_t from = 0;
  while (auto m = next_phrase_match(text, phrase, from)) out.push_back(*m);
  return out;
}

bool has_phrase_match(std::string_view text, std::string_view phrase) {
  size_t from = 0;
  return next_phrase_match(text, phrase, from).has_value();
}

JoinedLines::JoinedLines(std::span<const std::string> lines) {
  size_t total = 0;
  for (const std::string& l : lines) total += l.size() + 1;
  text_.reserve(total);
  starts_.reserve(lines.size());
  for (const std::string& l : lines) {
    // Each start is taken before its line is appended. The line feed added after every line, even
    // an empty one, keeps the starts strictly increasing, as the binary search in line_of needs.
    starts_.push_back(text_.size());
    text_ += l;
    text_ += '\n';
  }
  // About eight bits per trigram keeps false positives rare.
  unsigned log_bits = 10;
  while ((size_t{1} << log_bits) < total * 8 && log_bits < 24) ++log_bits;
  // The table is a power of two from 2^10 to 2^24 bits. A joined text of 1000 bytes asks for 8000
  // bits and gets 2^13 = 8192, in 128 words, with a shift of 19. Above 2 MiB of text the cap
  // leaves fewer bits per trigram, which costs extra searches but no wrong answers.
  bits_.assign((size_t{1} << log_bits) / 64, 0);
  shift_ = 32 - log_bits;
  for (size_t i = 0; i + 3 <= text_.size(); ++i) {
    size_t s = slot(text_.data() + i);
    bits_[s / 64] |= uint64_t{1} << (s % 64);
  }
}

size_t JoinedLines::slot(const char* p) const {
  // Reads exactly three bytes, so callers stop where three remain. The casts through unsigned char
  // keep bytes of 0x80 and above from sign-extending over the others. The shift keeps the top bits
  // of the product, so the result is below the table's bit count.
  uint32_t v = (static_cast<uint32_t>(static_cast<unsigned char>(p[0])) << 16) |
               (static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8) |
               static_cast<uint32_t>(static_cast<unsigned char>(p[2]));
  return static_cast<uint32_t>(v * 0x9E3779B1u) >> shift_;
}

bool JoinedLines::may_contain(std::string_view phrase) const {
  // A phrase under three bytes has no trigram to test and must go to the real search.
  if (phrase.size() < 3) return true;
  for (size_t i = 0; i + 3 <= phrase.size(); ++i) {
    size_t s = slot(phrase.data() + i);
    // The constructor set a bit for every trigram of the text, so one clear bit proves the phrase
    // absent. Different trigrams can share a bit, so bits that are all set prove nothing.
    if (!(bits_[s / 64] & (uint64_t{1} << (s % 64)))) return false;
  }
  return true;
}

size_t JoinedLines::line_of(size_t offset) const {
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<size_t>(it - starts_.begin()) - 1;
}

// Stricter than has_phrase_match: CJK phrases and phrases ending in a colon need a boundary on
// both sides too. "合計" is not found in "合計金額", where has_phrase_match finds it.
bool contains_word(std::string_view text, std::string_view phrase) {
  if (phrase.empty()) return false;
  size_t from = 0;
  for (;;) {
    size_t at = find_bytes(text, phrase, from);
    if (at == std::string_view::npos) return false;
    size_t end = at + phrase.size();
    if (!word_before(text, at) && !word_after(text, end)) return true;
    from = end;
  }
}

bool contains_ascii_caseless(std::string_view text, std::string_view key) {
  // Compares the whole key at `start`; the caller must make sure that many bytes remain. Only the
  // text is lowered, so a capital in the key would never match.
  auto at = [&](size_t start) {
    for (size_t k = 0; k < key.size(); ++k)
      if (ascii_lower(text[start + k]) != key[k]) return false;
    return true;
  };
  if (key.empty()) return true;
  if (key.size() > text.size()) return false;
  // A byte of the key that is no letter has one case: found with memchr, it
  // places the key, which is far quicker over a long line than a caseless
  // comparison at every byte.
  const size_t anchor = key.find_first_not_of("abcdefghijklmnopqrstuvwxyz");
  if (anchor == std::string_view::npos) {
    for (size_t start = 0; start + key.size() <= text.size(); ++start)
      if (at(start)) return true;
    return false;
  }
  // `from` is where the anchor byte may stand, not the key. Starting at `anchor` keeps `pos -
  // anchor` from going below zero, and the length given to memchr stops where the rest of the key
  // would no longer fit. For "n.v." in "x N.V." the anchor is 1, the first "." is at 3, and the
  // key is compared from 2.
  for (size_t from = anchor; from + (key.size() - anchor) <= text.size();) {
    const void* hit = memchr(text.data() + from, key[anchor], text.size() - from - (key.size() - anchor) + 1);
    if (!hit) return false;
    const size_t pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (at(pos - anchor)) return true;
    from = pos + 1;
  }
  return false;
}

bool one_of(std::string_view s, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool heading_mentions(std::span<const std::string> lines, std::span<const std::string_view> phrases) {
  // Matching is case-sensitive, so lines and phrases must already agree in case.
  for (size_t i = 0; i < lines.size() && i < 8; ++i)
    for (std::string_view p : phrases)
      if (contains_word(lines[i], p)) return true;
  return false;
}

std::optional<std::string> first_listed_value(std::span<const std::string> lines,
                                              std::span<const ListedValue> table) {
  // Table order outranks line order: an earlier entry found on the last line beats a later entry
  // found on the first. Reordering the table can therefore change the result.
  for (const ListedValue& entry : table)
    for (const std::string& line : lines)
      if (contains_word(line, entry.phrase)) return std::string(entry.value);
  return std::nullopt;
}

std::string title_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    size_t sp = text.find(' ', pos);
    std::string_view part =
        text.substr(pos, sp == std::string_view::npos ? std::string_view::npos : sp - pos);
    // Consecutive spaces give empty parts, which have no first character to decode; the spaces
    // themselves are put back below. Only a space starts a new part, so "jean-luc" becomes
    // "Jean-luc".
    if (!part.empty()) {
      size_t first = u::decode(part, 0).len;
      out += u::to_upper(part.substr(0, first));
      out += u::to_lower(part.substr(first));
    }
    if (sp == std::string_view::npos) break;
    out += ' ';
    pos = sp + 1;
  }
  return out;
}

std::vector<std::string_view> first_words(std::string_view text, size_t n) {
  std::vector<std::string_view> words = u::split_white(text);
  // Resizing only when there are too many words matters: growing the vector would add empty ones.
  if (words.size() > n) words.resize(n);
  return words;
}

// `len` is written only when the result is true.
bool starts_with_separator(std::string_view s, size_t& len) {
  if (!s.empty() && (s[0] == '-' || s[0] == ':')) {
    len = 1;
    return true;
  }
  if (s.starts_with("：")) {
    // The full-width colon takes three bytes in UTF-8, so a caller that skipped one byte would cut
    // the character apart.
    len = std::string_view("：").size();
    return true;
  }
  return false;
}

std::string_view skip_leading_white(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    u::Decoded d = u::decode(s, b);
    if (!u::is_white_space(d.cp)) break;
    b += d.len;
  }
  return s.substr(b);
}

}  // namespace tarnel::rules
