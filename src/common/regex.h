// Compiled regular expressions over UTF-8 text, through PCRE2.
//
// Every pattern is compiled with Unicode semantics (\b, \d, \s, \w and case
// folding follow Unicode) and JIT-compiled where the platform allows. A match
// that runs into the match or depth limit is an error value, never "no
// match": a caller must not mistake "gave up" for "absent". Text is checked
// for UTF-8 once (Utf8View) and then matched without PCRE2's own per-call
// check, which would make scanning a long text from many offsets quadratic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tarnel {

// A view of text known to be well-formed UTF-8.
class Utf8View {
 public:
  // The view when `text` is valid UTF-8, else nothing.
  static std::optional<Utf8View> check(std::string_view text);
  // For text the caller has already checked (for example a piece of checked
  // text cut at character boundaries). Invalid text here is undefined
  // behaviour inside PCRE2, so use it only where validity is certain.
  static Utf8View trusted(std::string_view text) { return Utf8View(text); }

  std::string_view text() const { return text_; }

 private:
  explicit Utf8View(std::string_view text) : text_(text) {}
  std::string_view text_;
};

// One match: group 0 is the whole match, 1.. the capture groups. Offsets are
// byte offsets into the subject; a group that took no part is absent.
class RegexMatch {
 public:
  RegexMatch(std::string_view subject, std::vector<size_t> offsets)
      : subject_(subject), offsets_(std::move(offsets)) {}

  size_t group_count() const { return offsets_.size() / 2; }  // including group 0
  bool has(size_t group) const;
  // Offsets of a group; std::string_view::npos for an absent group.
  size_t start(size_t group = 0) const { return offsets_[2 * group]; }
  size_t end(size_t group = 0) const { return offsets_[2 * group + 1]; }
  // The text of a group; empty when the group is absent.
  std::string_view str(size_t group = 0) const;
  std::optional<std::string_view> group(size_t group) const;

 private:
  std::string_view subject_;
  std::vector<size_t> offsets_;  // start, end per group; npos when absent
};

struct RegexLimits {
  uint32_t match_limit = 1'000'000;  // backtracking steps per match attempt
  uint32_t depth_limit = 10'000;     // nested backtracking frames (interpreter only)
};

// Compile-time choices beyond the fixed Unicode semantics.
struct RegexOptions {
  // `$` matches only at the very end of the text, never before a final
  // line feed.
  bool dollar_end_only = false;
  // Only the line feed ends a line (for `.` and `$`), whatever PCRE2 was
  // built with.
  bool newline_lf = false;
};

class Regex {
 public:
  // Compiles `pattern` with PCRE2_UTF | PCRE2_UCP. Inline flags such as
  // (?i) and (?x) are honoured as written. An invalid pattern is
  // AppError::invalid with PCRE2's message and the offset.
  static Result<Regex> compile(std::string_view pattern, RegexLimits limits = {}, RegexOptions options = {});

  // True when the pattern matches somewhere in the text.
  Result<bool> is_match(Utf8View text) const;
  // The leftmost match starting at or after byte `start` (which must be a
  // character boundary); the characters before `start` are still visible to
  // look-behind and \b.
  Result<std::optional<RegexMatch>> find(Utf8View text, size_t start = 0) const;
  // All non-overlapping matches from left to right: each search resumes at
  // the end of the previous match; after an empty match the next one may
  // not be empty at the same place.
  Result<std::vector<RegexMatch>> find_all(Utf8View text) const;

  // Same as above for unchecked text: the text is checked first and invalid
  // UTF-8 is AppError::invalid.
  Result<bool> is_match(std::string_view text) const;
  Result<std::optional<RegexMatch>> find(std::string_view text, size_t start = 0) const;
  Result<std::vector<RegexMatch>> find_all(std::string_view text) const;

  // Number of capture groups, not counting group 0.
  uint32_t capture_count() const;
  const std::string& pattern() const { return pattern_; }

 private:
  struct Code;
  Regex(std::shared_ptr<const Code> code, std::string pattern, RegexLimits limits)
      : code_(std::move(code)), pattern_(std::move(pattern)), limits_(limits) {}
  // Runs one match attempt; nullopt for no match.
  Result<std::optional<RegexMatch>> match_at(std::string_view text, size_t start, uint32_t options) const;

  std::shared_ptr<const Code> code_;
  std::string pattern_;
  RegexLimits limits_;
};

// `text` with every character that has a meaning in a pattern escaped, so
// that it matches literally when spliced into a pattern.
std::string regex_escape(std::string_view text);

}  // namespace tarnel
