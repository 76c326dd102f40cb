// Checking a path before it is written to the database.
#include "store/stored_path.h"

#include <fmt/format.h>

#include "common/utf8.h"

namespace tarnel::store {

// The bytes are checked and returned unchanged; utf8_lossy shapes only the error message, never a
// stored value.
Result<std::string> stored_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!is_valid_utf8(text))
    return AppError::db(fmt::format("the path {} is not valid UTF-8 and cannot be stored", utf8_lossy(text)));
  // U+0000 is itself valid UTF-8, so the check above does not catch it.
  if (text.find('\0') != std::string::npos)
    return AppError::db("a path that contains a NUL character cannot be stored");
  return text;
}

Result<std::optional<std::string>> stored_path(const std::optional<std::filesystem::path>& path) {
  // No path is a success with an empty optional, which callers can tell from a refused path.
  if (!path) return std::optional<std::string>();
  TRY_ASSIGN(std::string text, stored_path(*path));
  return std::optional<std::string>(std::move(text));
}

}  // namespace tarnel::store
