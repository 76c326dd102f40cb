/*
 * Walks UTF-8 text one decoded character at a time and copies it with the risky characters
 * escaped. Both public functions share one rule for controls and line breaks; quoted_value() adds
 * the surrounding quotes and a backslash before inner quotes and backslashes.
 */
#include "common/quoted.h"

#include <fmt/format.h>

#include "common/unicode.h"

namespace tarnel {
namespace {

// Appends `cp` (written as `raw`) escaped if it is a control or breaks a
// line; false where it is neither and was not appended.
bool append_control_escaped(std::string& out, char32_t cp) {
  switch (cp) {
    case U'\n':
      out += "\\n";
      return true;
    case U'\r':
      out += "\\r";
      return true;
    case U'\t':
      out += "\\t";
      return true;
    default:
      break;
  }
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
    return true;
  }
  return false;
}

}  // namespace

std::string quoted_value(std::string_view value) {
  std::string out = "“";
  out.reserve(value.size() + 8);
  for (size_t pos = 0; pos < value.size();) {
    const auto [cp, len] = unicode::decode(value, pos);
    const std::string_view raw = value.substr(pos, len);
    pos += len;
    if (cp == U'\\' || cp == U'"' || cp == U'“' || cp == U'”') {
      out += '\\';
      out += raw;
    } else if (!append_control_escaped(out, cp)) {
      // The source bytes are copied, not `cp` encoded anew, so ill-formed input passes through
      // unchanged.
      out += raw;
    }
  }
  out += "”";
  return out;
}

// Backslashes are not doubled here, so a value already escaped by quoted_value() inside the
// sentence stays as it is.
std::string controls_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const auto [cp, len] = unicode::decode(text, pos);
    if (!append_control_escaped(out, cp)) out += text.substr(pos, len);
    pos += len;
  }
  return out;
}

}  // namespace tarnel
