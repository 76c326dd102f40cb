#include "naming/free_name.h"

#include <system_error>

#include "common/file_names.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "naming/template.h"

namespace tarnel::naming {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kPathBudget = 250;
constexpr int64_t kMinStemChars = 8;

// Not following a link: a dangling link still holds its name, and a move
// onto it would fail on every attempt.
bool is_free(const fs::path& candidate) {
  std::error_code ec;
  const auto status = fs::symlink_status(candidate, ec);
  return ec || status.type() == fs::file_type::not_found;
}

}  // namespace

std::optional<fs::path> find_free_name(const fs::path& folder, std::string_view stem,
                                       std::string_view extension,
                                       const std::function<bool(const fs::path&)>& is_own) {
  // Room for the separator, the dot and a counter " (999)".
  const int64_t folder_chars = static_cast<int64_t>(unicode::char_count(utf8_lossy(folder.native())));
  const int64_t ext_chars = static_cast<int64_t>(unicode::char_count(extension));
  const int64_t limit = kPathBudget - (folder_chars + ext_chars + (extension.empty() ? 0 : 1) + 7);
  if (limit < kMinStemChars) return std::nullopt;
  std::string base(stem);
  if (unicode::char_count(base) > static_cast<size_t>(limit))
    base = truncate_at_separator(base, static_cast<size_t>(limit));
  base = fit_numbered_stem(base, extension);
  if (base.empty()) return std::nullopt;
  for (int n = 1; n <= kMaxNameNumber; ++n) {
    fs::path candidate = folder / numbered_name(base, extension, n);
    if ((is_own && is_own(candidate)) || is_free(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tarnel::naming
