// Writing and reading the marks around the values of a log record.
#include "common/log_marks.h"

#include <fmt/format.h>

#include "common/unicode.h"

namespace tarnel::log {
namespace {

struct KindName {
  Kind kind;
  std::string_view placeholder;
};
constexpr KindName kKinds[] = {
    {Kind::Value, "[value]"},   {Kind::Path, "[path]"}, {Kind::Name, "[name]"},
    {Kind::Vendor, "[vendor]"}, {Kind::Text, "[text]"}, {Kind::Error, "[error]"},
};

std::string_view placeholder_of(char letter) {
  for (const KindName& each : kKinds) {
    if (static_cast<char>(each.kind) == letter) return each.placeholder;
  }
  return "[value]";
}

// The C1 controls and the invisible characters, by the one rule the page,
// the tray and the connector use too (the direction controls among them).
bool reorders_or_hides(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || unicode::is_invisible_character(cp);
}

void append_escaped(std::string& out, std::string_view value) {
  size_t pos = 0;
  while (pos < value.size()) {
    const unsigned char c = static_cast<unsigned char>(value[pos]);
    if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += fmt::format("\\x{:02x}", c);
      }
      ++pos;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++pos;
      continue;
    }
    const unicode::Decoded each = unicode::decode(value, pos);
    if (each.cp == 0xFFFD && !value.substr(pos).starts_with("\uFFFD")) {
      // A byte that is not UTF-8 (a path may hold any): the report's reader
      // takes only valid UTF-8, so one such byte would cost it the whole log.
      out += fmt::format("\\x{:02x}", c);
      ++pos;
      continue;
    }
    if (reorders_or_hides(each.cp)) {
      // Raw, such a character would turn the line around or hide what stands
      // after it (in the log read as it is, and in what a report keeps), or
      // start a new line for a reader that breaks at U+2028/U+2029.
      out += each.cp > 0xFFFF ? fmt::format("\\U{:08x}", static_cast<uint32_t>(each.cp))
                              : fmt::format("\\u{:04x}", static_cast<uint32_t>(each.cp));
      pos += each.len;
      continue;
    }
    const std::string_view character = value.substr(pos, each.len);
    out += character;
    if (character == kMarkClose) out += kMarkClose;
    pos += each.len;
  }
}

}  // namespace

void append_marked(std::string& out, Kind kind, std::string_view value, int code) {
  out += kMarkOpen;
  out += static_cast<char>(kind);
  if (code != 0) out += std::to_string(code);
  out += ':';
  append_escaped(out, value);
  out += kMarkClose;
}

std::string replace_marked_values(std::string_view text) {
  size_t open = text.find(kMarkOpen);
  if (open == std::string_view::npos) return std::string(text);
  std::string out;
  size_t pos = 0;
  while (open != std::string_view::npos) {
    out.append(text, pos, open - pos);
    // The head: a letter, an optional code, a colon.
    size_t at = open + kMarkOpen.size();
    const char letter = at < text.size() ? text[at] : '\0';
    size_t digits = at + 1;
    while (digits < text.size() && digits - at <= 6 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    const bool head_reads = digits < text.size() && text[digits] == ':' && letter >= 'a' && letter <= 'z';
    // The value ends at a single closing mark; a doubled one is part of it.
    size_t close = at;
    for (;;) {
      close = text.find(kMarkClose, close);
      if (close == std::string_view::npos) break;
      if (text.substr(close + kMarkClose.size()).starts_with(kMarkClose)) {
        close += 2 * kMarkClose.size();
        continue;
      }
      break;
    }
    const std::string_view code = head_reads ? text.substr(at + 1, digits - at - 1) : std::string_view();
    if (head_reads && letter == static_cast<char>(Kind::Error) && !code.empty()) {
      out += fmt::format("[error: os error {}]", code);
    } else {
      out += head_reads ? placeholder_of(letter) : "[value]";
    }
    if (close == std::string_view::npos) return out;
    pos = close + kMarkClose.size();
    open = text.find(kMarkOpen, pos);
  }
  out.append(text, pos);
  return out;
}

}  // namespace tarnel::log
