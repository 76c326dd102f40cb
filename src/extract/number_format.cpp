// The number-format rules shared by the workbook readers.
#include "extract/number_format.h"

#include <charconv>
#include <cmath>
#include <string>

namespace tarnel::extract {

namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace

FormatKind builtin_format_kind(uint32_t id) {
  if ((id >= 14 && id <= 22) || id == 45 || id == 47) return FormatKind::Date;
  if (id == 46) return FormatKind::Duration;
  return FormatKind::Plain;
}

// One pass from left to right. An elapsed-time bracket returns at once, so it wins over date
// letters met earlier: "d [h]:mm" is a Duration. Date is settled only at the end, since such a
// bracket may still follow.
FormatKind format_code_kind(std::string_view code) {
  bool date = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = ascii_lower(code[i]);
    if (c == '"') {
      size_t end = code.find('"', i + 1);
      // An unclosed quote or bracket hides the rest of the code, but a date token seen before it
      // still counts.
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The character after one of these is passed over, so the d of "\d" is no day token. When
      // nothing follows, the index simply runs past the end and the loop stops.
      ++i;
    } else if (c == '[') {
      size_t end = code.find(']', i + 1);
      if (end == std::string_view::npos) break;
      std::string_view inner = code.substr(i + 1, end - i - 1);
      char first = inner.empty() ? 0 : ascii_lower(inner[0]);
      // Elapsed only when the whole bracket repeats one letter: "[hh]" passes, while "[Magenta]"
      // starts with m but fails at its second letter and is skipped as a colour.
      bool elapsed = first == 'h' || first == 'm' || first == 's';
      for (char k : inner)
        if (ascii_lower(k) != first) elapsed = false;
      if (elapsed) return FormatKind::Duration;
      i = end;
    } else if (c == 'a') {
      // AM/PM and A/P go with an hour token; their letters are no tokens.
      if (ascii_lower(code.substr(i, 5)) == "am/pm")
        i += 4;
      else if (ascii_lower(code.substr(i, 3)) == "a/p")
        i += 2;
    } else if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's') {
      date = true;
    }
  }
  return date ? FormatKind::Date : FormatKind::Plain;
}

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Negative zero compares equal to 0 as well, so it leaves here before the sign branch below
  // could write "-0".
  if (value == 0) return "0";
  // The fixed form of to_chars is exact rather than shortest from 2^53 on:
  // the shortest digits come from the scientific form, laid out here.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return std::to_string(value);
  std::string_view sci(buffer, static_cast<size_t>(end - buffer));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp = 0;
  // from_chars reads a minus sign but rejects a plus, so the plus of "e+22" is stepped over first.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
  // The value is 0.d1d2d3... × 10^(exp + 1).
  const int point = exp + 1;
  // 1e-5 has digits "1" and point -4: "0.", four zeros and "1" make 0.00001.
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    // 1.23456789e22 has 9 digits and point 23, so 14 zeros follow. When the two are equal, as for
    // 125, none do.
    out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    // 12.5 arrives as 1.25e+01: digits "125" are split at point 2.
    out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return out;
}

}  // namespace tarnel::extract
