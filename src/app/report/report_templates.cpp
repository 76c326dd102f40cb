// Telling the program's own log lines and panic texts from any other text.
#include "app/report/report_templates.h"

#include <algorithm>
#include <vector>

#include "common/log_marks.h"

namespace tarnel::app {
namespace {

// A longer line is none the writer makes from a template (its values are
// placeholders by then); it is not matched at all.
constexpr size_t kMaxMatchedBytes = 8192;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The placeholders a report's texts hold where a value stood: a log mark's
// kind's (log_marks.h) and the scrubber's (report_scrub.h). No other word in
// brackets is one: "[correcthorsebatterystaple]" is a value.
constexpr std::string_view kPlaceholders[] = {
    "[path]", "[name]",  "[vendor]", "[text]",  "[error]", "[value]", "[secret]",  "[iban]",
    "[card]", "[phone]", "[url]",    "[email]", "[file]",  "[id]",    "[removed]",
};

// The longest numbers a record formats: a 64-bit integer's digits, a
// double's shortest digits on either side of its point.
constexpr size_t kMaxIntegerDigits = 20;
constexpr size_t kMaxFractionDigits = 17;
constexpr size_t kMaxExponentDigits = 3;
// How many ways a line may be tried against all the formats: a forged line
// cannot make the matching take longer than that (each way is a few
// comparisons; an ordinary line takes about one per format).
constexpr size_t kMaxMatchSteps = 100000;

size_t digits_from(std::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - at;
}

// Where a number that the formatter wrote stands at `pos` ends, or npos: its
// whole numeral (a sign, digits, a fraction, an exponent), no digit or
// point glued to either side of it. "880512-2047316" is no two numbers.
size_t number_end(std::string_view text, size_t pos) {
  if (pos > 0 && (is_digit(text[pos - 1]) || text[pos - 1] == '.')) return std::string_view::npos;
  size_t at = pos;
  if (at < text.size() && text[at] == '-') ++at;
  const size_t whole = digits_from(text, at);
  if (whole == 0 || whole > kMaxIntegerDigits) return std::string_view::npos;
  at += whole;
  if (at + 1 < text.size() && text[at] == '.' && is_digit(text[at + 1])) {
    const size_t fraction = digits_from(text, at + 1);
    if (fraction > kMaxFractionDigits) return std::string_view::npos;
    at += 1 + fraction;
  }
  if (at + 1 < text.size() && text[at] == 'e') {
    size_t exp = at + 1;
    if (text[exp] == '+' || text[exp] == '-') ++exp;
    const size_t count = digits_from(text, exp);
    if (count > 0 && count <= kMaxExponentDigits) at = exp + count;
  }
  if (at < text.size() && (is_digit(text[at]) || text[at] == '.' || text[at] == '-'))
    return std::string_view::npos;
  return at;
}

// The ends a value standing at `pos` can have: where a placeholder, a
// number, a truth value or an own word starting there ends.
std::vector<size_t> value_ends(std::string_view text, size_t pos,
                               std::span<const std::string_view> own_words) {
  std::vector<size_t> ends;
  const std::string_view rest = text.substr(pos);
  for (std::string_view placeholder : kPlaceholders)
    if (rest.starts_with(placeholder)) ends.push_back(pos + placeholder.size());
  // An error's code, as its mark keeps it: "[error: os error 13]".
  constexpr std::string_view kCoded = "[error: os error ";
  if (rest.starts_with(kCoded)) {
    const size_t count = digits_from(rest, kCoded.size());
    if (count > 0 && count <= 5 && kCoded.size() + count < rest.size() && rest[kCoded.size() + count] == ']')
      ends.push_back(pos + kCoded.size() + count + 1);
  }
  if (const size_t end = number_end(text, pos); end != std::string_view::npos) ends.push_back(end);
  for (std::string_view word : {"true", "false", "inf", "-inf", "nan"})
    if (rest.starts_with(word)) ends.push_back(pos + word.size());
  for (std::string_view word : own_words)
    if (!word.empty() && rest.starts_with(word)) ends.push_back(pos + word.size());
  return ends;
}

bool matches_from(std::string_view text, size_t pos, std::string_view format, size_t at,
                  std::span<const std::string_view> own_words, size_t& steps) {
  if (++steps > kMaxMatchSteps) return false;
  while (at < format.size()) {
    const char f = format[at];
    if (f == '{' && at + 1 < format.size() && format[at + 1] == '{') {
      if (pos >= text.size() || text[pos] != '{') return false;
      ++pos;
      at += 2;
      continue;
    }
    if (f == '}' && at + 1 < format.size() && format[at + 1] == '}') {
      if (pos >= text.size() || text[pos] != '}') return false;
      ++pos;
      at += 2;
      continue;
    }
    if (f == '{') {
      const size_t close = format.find('}', at);
      if (close == std::string_view::npos) return false;
      for (size_t end : value_ends(text, pos, own_words))
        if (matches_from(text, end, format, close + 1, own_words, steps)) return true;
      return false;
    }
    if (pos >= text.size() || text[pos] != f) return false;
    ++pos;
    ++at;
  }
  return pos == text.size();
}

// One budget of steps for the line against all the formats.
bool fills_any(std::string_view text, std::span<const std::string_view> formats) {
  if (text.size() > kMaxMatchedBytes) return false;
  const ProgramWords& words = program_words();
  size_t steps = 0;
  return std::any_of(formats.begin(), formats.end(), [&](std::string_view format) {
    return matches_from(text, 0, format, 0, words.own_words, steps);
  });
}

bool digits(std::string_view text, size_t from, size_t count) {
  return from + count <= text.size() &&
         std::all_of(text.begin() + from, text.begin() + from + count, [](char c) { return is_digit(c); });
}

int number_at(std::string_view text, size_t from) {
  return (text[from] - '0') * 10 + (text[from + 1] - '0');
}

// "YYYY-MM-DD" and "HH:MM:SS" as the log's formatter writes them.
bool is_log_date(std::string_view text) {
  return text.size() == 10 && digits(text, 0, 4) && text[4] == '-' && digits(text, 5, 2) && text[7] == '-' &&
         digits(text, 8, 2) && number_at(text, 5) >= 1 && number_at(text, 5) <= 12 &&
         number_at(text, 8) >= 1 && number_at(text, 8) <= 31;
}
bool is_log_time(std::string_view text) {
  return text.size() == 8 && digits(text, 0, 2) && text[2] == ':' && digits(text, 3, 2) && text[5] == ':' &&
         digits(text, 6, 2) && number_at(text, 0) < 24 && number_at(text, 3) < 60 && number_at(text, 6) < 61;
}
bool is_log_level(std::string_view text) {
  for (std::string_view level : {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"})
    if (text == level) return true;
  return false;
}

// The next "[field]" at `pos`, moving past it; none when the line has no
// such field there.
bool take_field(std::string_view line, size_t& pos, std::string_view& field) {
  if (pos >= line.size() || line[pos] != '[') return false;
  const size_t close = line.find(']', pos + 1);
  if (close == std::string_view::npos) return false;
  field = line.substr(pos + 1, close - pos - 1);
  pos = close + 1;
  return true;
}

std::string field_or_value(std::string_view field, bool stands) {
  return "[" + (stands ? std::string(field) : std::string("[value]")) + "]";
}

}  // namespace

bool fills_template(std::string_view text, std::string_view format,
                    std::span<const std::string_view> own_words) {
  size_t steps = 0;
  return matches_from(text, 0, format, 0, own_words, steps);
}

std::string log_line_in_writer_form(std::string_view raw) {
  const std::string line = log::replace_marked_values(raw);
  size_t pos = 0;
  std::string_view date, time, target, level;
  if (!take_field(line, pos, date) || !take_field(line, pos, time) || !take_field(line, pos, target) ||
      !take_field(line, pos, level) || pos >= line.size() || line[pos] != ' ')
    return "[value]";
  const std::string_view message = std::string_view(line).substr(pos + 1);
  const ProgramWords& words = program_words();
  const bool known_target =
      std::find(words.targets.begin(), words.targets.end(), target) != words.targets.end();
  std::string out = field_or_value(date, is_log_date(date)) + field_or_value(time, is_log_time(time)) +
                    field_or_value(target, known_target) + field_or_value(level, is_log_level(level)) + " ";
  out += fills_any(message, words.log_templates) ? std::string(message) : std::string("[value]");
  return out;
}

bool is_program_panic_text(std::string_view message) {
  return fills_any(log::replace_marked_values(message), program_words().message_templates);
}

}  // namespace tarnel::app
