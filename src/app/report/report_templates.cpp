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

// The ends a value standing at `pos` can have: where a placeholder, a
// number, a truth value or an own word starting there ends.
std::vector<size_t> value_ends(std::string_view text, size_t pos,
                               std::span<const std::string_view> own_words) {
  std::vector<size_t> ends;
  const std::string_view rest = text.substr(pos);
  // "[kind]" of a mark or of the scrubber, "[error: os error N]".
  if (rest.starts_with("[")) {
    size_t at = 1;
    while (at < rest.size() && rest[at] >= 'a' && rest[at] <= 'z') ++at;
    if (at > 1 && at < rest.size() && rest[at] == ']') ends.push_back(pos + at + 1);
    constexpr std::string_view kCoded = "[error: os error ";
    if (rest.starts_with(kCoded)) {
      size_t digits = kCoded.size();
      while (digits < rest.size() && is_digit(rest[digits])) ++digits;
      if (digits > kCoded.size() && digits < rest.size() && rest[digits] == ']')
        ends.push_back(pos + digits + 1);
    }
  }
  // A number: digits, a fraction, an exponent; each place it may end.
  {
    size_t at = rest.starts_with("-") ? 1 : 0;
    const size_t first = at;
    while (at < rest.size() && is_digit(rest[at])) {
      ++at;
      ends.push_back(pos + at);
    }
    if (at > first && at + 1 < rest.size() && rest[at] == '.' && is_digit(rest[at + 1])) {
      ++at;
      while (at < rest.size() && is_digit(rest[at])) {
        ++at;
        ends.push_back(pos + at);
      }
    }
    if (at > first && at + 1 < rest.size() && rest[at] == 'e') {
      size_t exp = at + 1;
      if (exp < rest.size() && (rest[exp] == '+' || rest[exp] == '-')) ++exp;
      while (exp < rest.size() && is_digit(rest[exp])) {
        ++exp;
        ends.push_back(pos + exp);
      }
    }
  }
  for (std::string_view word : {"true", "false", "inf", "-inf", "nan"})
    if (rest.starts_with(word)) ends.push_back(pos + word.size());
  for (std::string_view word : own_words)
    if (!word.empty() && rest.starts_with(word)) ends.push_back(pos + word.size());
  return ends;
}

bool matches_from(std::string_view text, size_t pos, std::string_view format, size_t at,
                  std::span<const std::string_view> own_words) {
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
        if (matches_from(text, end, format, close + 1, own_words)) return true;
      return false;
    }
    if (pos >= text.size() || text[pos] != f) return false;
    ++pos;
    ++at;
  }
  return pos == text.size();
}

bool fills_any(std::string_view text, std::span<const std::string_view> formats) {
  if (text.size() > kMaxMatchedBytes) return false;
  const ProgramWords& words = program_words();
  return std::any_of(formats.begin(), formats.end(),
                     [&](std::string_view format) { return fills_template(text, format, words.own_words); });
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
  return matches_from(text, 0, format, 0, own_words);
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
