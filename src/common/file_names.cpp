/*
 * Makes numbered file names that fit the byte limit. numbered_file_name() splits a name at its
 * last dot, has the stem cut to what the extension and the widest counter leave, and joins the
 * parts again. The room is reckoned for the widest counter whatever n is, so one name keeps the
 * same cut stem for each number from 2 to 999.
 */
#include "common/file_names.h"

#include <fmt/format.h>

#include "common/ascii.h"
#include "common/unicode.h"

namespace tarnel {

namespace {

constexpr std::string_view kStemEdges = " -._";
constexpr std::string_view kReservedSuffix = "_file";

}  // namespace

std::string_view cut_utf8(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[end] is the first byte dropped. While it is a continuation byte the cut would split a
  // character, so it moves back to the lead byte: "aé" (3 bytes) cut to 2 gives "a".
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

size_t numbered_stem_budget(std::string_view extension) {
  // The added 1 is the dot: "pdf" takes 6 + 4 = 10 bytes and leaves 245. An extension of 248 bytes
  // or more leaves 0.
  const size_t tail = kMaxCounterBytes + (extension.empty() ? 0 : extension.size() + 1);
  return tail < kMaxFileNameBytes ? kMaxFileNameBytes - tail : 0;
}

bool is_reserved_device_name(std::string_view stem) {
  // Only the part before the first dot counts, so "con.tar" is reserved too.
  const std::string_view head = stem.substr(0, stem.find('.'));
  const std::string upper = ascii_upper(unicode::trim(head));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
         upper[3] <= '9';
}

std::string fit_stem_bytes(std::string out, size_t max_bytes) {
  // Cutting comes before the device check because it can lay bare a reserved name: "CON--report"
  // cut to 5 bytes and trimmed is "CON".
  if (out.size() > max_bytes) out = std::string(trim_ascii(cut_utf8(out, max_bytes), kStemEdges));
  // "con.x_file" still has the head "con"; the suffix test keeps a second fitting from adding
  // "_file" again.
  if (is_reserved_device_name(out) && !out.ends_with(kReservedSuffix)) {
    if (max_bytes < kReservedSuffix.size()) return {};
    // Makes room for the suffix: "CON" with a limit of 5 is cut to nothing and becomes "_file".
    if (out.size() + kReservedSuffix.size() > max_bytes)
      out = std::string(trim_ascii(cut_utf8(out, max_bytes - kReservedSuffix.size()), kStemEdges));
    out += kReservedSuffix;
  }
  return out;
}

std::string fit_numbered_stem(std::string_view stem, std::string_view extension) {
  const size_t budget = numbered_stem_budget(extension);
  // A stem that fits skips the device check as well, so it comes back untouched.
  if (stem.size() <= budget) return std::string(stem);
  return fit_stem_bytes(std::string(stem), budget);
}

std::string numbered_name(std::string_view stem, std::string_view extension, int n) {
  const std::string numbered = n == 1 ? std::string(stem) : fmt::format("{} ({})", stem, n);
  return extension.empty() ? numbered : fmt::format("{}.{}", numbered, extension);
}

std::string numbered_file_name(std::string_view name, int n) {
  if (n == 1) return std::string(name);
  const size_t dot = name.rfind('.');
  // Names such as "README", ".profile" and "notes." have no extension here and are numbered at the
  // end: ".profile (2)".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
    return numbered_name(fit_numbered_stem(name, {}), {}, n);
  const std::string_view extension = name.substr(dot + 1);
  return numbered_name(fit_numbered_stem(name.substr(0, dot), extension), extension, n);
}

}  // namespace tarnel
