#include "common/file_names.h"

#include <fmt/format.h>

#include "common/ascii.h"

namespace tarnel {

namespace {

constexpr std::string_view kStemEdges = " -._";

}  // namespace

std::string_view cut_utf8(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

size_t numbered_stem_budget(std::string_view extension) {
  const size_t tail = kMaxCounterBytes + (extension.empty() ? 0 : extension.size() + 1);
  return tail < kMaxFileNameBytes ? kMaxFileNameBytes - tail : 0;
}

std::string fit_numbered_stem(std::string_view stem, std::string_view extension) {
  const size_t budget = numbered_stem_budget(extension);
  if (stem.size() <= budget) return std::string(stem);
  return std::string(trim_ascii(cut_utf8(stem, budget), kStemEdges));
}

std::string numbered_name(std::string_view stem, std::string_view extension, int n) {
  const std::string numbered = n == 1 ? std::string(stem) : fmt::format("{} ({})", stem, n);
  return extension.empty() ? numbered : fmt::format("{}.{}", numbered, extension);
}

std::string numbered_file_name(std::string_view name, int n) {
  if (n == 1) return std::string(name);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
    return numbered_name(fit_numbered_stem(name, {}), {}, n);
  const std::string_view extension = name.substr(dot + 1);
  return numbered_name(fit_numbered_stem(name.substr(0, dot), extension), extension, n);
}

}  // namespace tarnel
