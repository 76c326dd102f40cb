// Paths as the database stores them: their UTF-8 text. A path that is not
// valid UTF-8 is refused rather than stored with replacement characters,
// which would name no file and could never be renamed back or undone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace tarnel::store {

// The text of `path` for a column, or an AppError::Db that names it.
Result<std::string> stored_path(const std::filesystem::path& path);
Result<std::optional<std::string>> stored_path(const std::optional<std::filesystem::path>& path);

}  // namespace tarnel::store
