// PCRE2 behind the Regex interface: one compiled code per pattern, shared
// read-only between threads, and the scratch state of a match (match data,
// match context, JIT stack) kept per thread, so matching never writes to the
// shared code.
#include "common/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include <optional>

#include "common/utf8.h"

namespace tarnel {

struct Regex::Code {
  pcre2_code* code = nullptr;
  uint32_t captures = 0;
  ~Code() { pcre2_code_free(code); }
};

namespace {

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return fmt::format("PCRE2 error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

// Set when the thread's scratch is destroyed at the thread's exit. A match
// run after that (from another thread_local's destructor, or the crash report
// of a failure at exit) must not touch the freed scratch. Trivial, so it is
// never destroyed itself.
thread_local bool t_scratch_gone = false;

// Scratch state of the matches run by one thread.
struct ThreadScratch {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* data = nullptr;
  uint32_t data_pairs = 0;

  ThreadScratch() {
    context = pcre2_match_context_create(nullptr);
    // The default JIT stack (32 KiB on the machine stack) is small for the
    // long alternations some callers build; a private one can grow to 1 MiB.
    jit_stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    if (context && jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
  }
  ~ThreadScratch() {
    pcre2_match_data_free(data);
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
    t_scratch_gone = true;
  }
  pcre2_match_data* data_for(uint32_t pairs) {
    if (pairs > data_pairs) {
      pcre2_match_data_free(data);
      data = pcre2_match_data_create(pairs, nullptr);
      data_pairs = data ? pairs : 0;
    }
    return data;
  }
};

ThreadScratch& scratch() {
  thread_local ThreadScratch s;
  return s;
}

size_t utf8_char_len(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  return 2;
}

}  // namespace

std::optional<Utf8View> Utf8View::check(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  return Utf8View(text);
}

bool RegexMatch::has(size_t group) const {
  return group < group_count() && offsets_[2 * group] != std::string_view::npos;
}

std::string_view RegexMatch::str(size_t group) const {
  if (!has(group)) return {};
  return subject_.substr(start(group), end(group) - start(group));
}

std::optional<std::string_view> RegexMatch::group(size_t group) const {
  if (!has(group)) return std::nullopt;
  return str(group);
}

Result<Regex> Regex::compile(std::string_view pattern, RegexLimits limits, RegexOptions options) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  uint32_t flags = PCRE2_UTF | PCRE2_UCP;
  if (options.dollar_end_only) flags |= PCRE2_DOLLAR_ENDONLY;
  pcre2_compile_context* context = nullptr;
  if (options.newline_lf) {
    context = pcre2_compile_context_create(nullptr);
    if (!context) return AppError::invalid("out of memory for a pattern");
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  }
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                                   &error, &offset, context);
  pcre2_compile_context_free(context);
  if (!code) {
    return AppError::invalid(fmt::format("invalid pattern at offset {}: {}", offset, pcre2_message(error)));
  }
  auto holder = std::make_shared<Code>();
  holder->code = code;
  // Without JIT (unsupported CPU, or memory refused) the interpreter gives
  // the same results, only slower.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &holder->captures);
  return Regex(std::move(holder), std::string(pattern), limits);
}

uint32_t Regex::capture_count() const {
  return code_->captures;
}

Result<std::optional<RegexMatch>> Regex::match_at(std::string_view text, size_t start,
                                                  uint32_t options) const {
  // Late in the thread's exit the match gets scratch of its own.
  std::optional<ThreadScratch> late;
  ThreadScratch& s = t_scratch_gone ? late.emplace() : scratch();
  pcre2_match_data* data = s.data_for(code_->captures + 1);
  if (!data || !s.context) return AppError::invalid("out of memory for a pattern match");
  pcre2_set_match_limit(s.context, limits_.match_limit);
  pcre2_set_depth_limit(s.context, limits_.depth_limit);
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                       options | PCRE2_NO_UTF_CHECK, data, s.context);
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<RegexMatch>();
  if (rc < 0) {
    return AppError::invalid(fmt::format("pattern matching gave up: {}", pcre2_message(rc)));
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  size_t pairs = code_->captures + 1;
  std::vector<size_t> offsets(2 * pairs, std::string_view::npos);
  // Groups beyond rc - 1 did not take part; PCRE2 leaves their slots unset.
  for (size_t i = 0; i < pairs && i < static_cast<size_t>(rc); ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    offsets[2 * i] = ov[2 * i];
    offsets[2 * i + 1] = ov[2 * i + 1];
  }
  return std::optional<RegexMatch>(RegexMatch(text, std::move(offsets)));
}

Result<bool> Regex::is_match(Utf8View text) const {
  TRY_ASSIGN(auto m, match_at(text.text(), 0, 0));
  return m.has_value();
}

Result<std::optional<RegexMatch>> Regex::find(Utf8View text, size_t start) const {
  std::string_view t = text.text();
  if (start > t.size()) return std::optional<RegexMatch>();
  if (start < t.size() && (static_cast<unsigned char>(t[start]) & 0xC0) == 0x80)
    return AppError::invalid("match start is inside a UTF-8 character");
  return match_at(t, start, 0);
}

Result<std::vector<RegexMatch>> Regex::find_all(Utf8View view) const {
  std::string_view text = view.text();
  std::vector<RegexMatch> out;
  size_t pos = 0;
  bool after_empty = false;
  while (pos <= text.size()) {
    uint32_t options = after_empty ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    TRY_ASSIGN(auto m, match_at(text, pos, options));
    if (!m) {
      if (!after_empty) break;
      // No non-empty match right here: step over one character and search on.
      after_empty = false;
      if (pos >= text.size()) break;
      pos += utf8_char_len(static_cast<unsigned char>(text[pos]));
      continue;
    }
    size_t s = m->start(), e = m->end();
    out.push_back(std::move(*m));
    pos = e;
    after_empty = (s == e);
  }
  return out;
}

namespace {
Result<Utf8View> checked(std::string_view text) {
  auto v = Utf8View::check(text);
  if (!v) return AppError::invalid("text is not valid UTF-8");
  return *v;
}
}  // namespace

Result<bool> Regex::is_match(std::string_view text) const {
  TRY_ASSIGN(auto v, checked(text));
  return is_match(v);
}

Result<std::optional<RegexMatch>> Regex::find(std::string_view text, size_t start) const {
  TRY_ASSIGN(auto v, checked(text));
  return find(v, start);
}

Result<std::vector<RegexMatch>> Regex::find_all(std::string_view text) const {
  TRY_ASSIGN(auto v, checked(text));
  return find_all(v);
}

std::string regex_escape(std::string_view text) {
  static constexpr std::string_view special = "\\^$.|?*+()[]{}#-/ \t\n\r\f\v";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        // Written as an escape so that the text survives extended mode too.
        out += fmt::format("\\x{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        continue;
      }
      out += '\\';
    }
    out += c;
  }
  return out;
}

}  // namespace tarnel
