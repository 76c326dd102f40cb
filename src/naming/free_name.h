// The free-name search every road that gives a file a new name goes through
// (automatic filing, approval, conversion outputs): a name that fits Linux's
// 255 bytes with its extension and any counter, and that takes nothing
// another file already holds.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tarnel::naming {

// The first free name in `folder` for `stem` and `extension` (without the
// dot; empty: none): "stem.ext", then "stem (2).ext" up to "stem (999).ext".
// Free means nothing holds the name, not even a dangling link; `is_own` may
// accept a taken name (the file being renamed has it already). The stem is
// first cut at a late separator so that folder and name stay within 250
// characters, then between characters so that the name with " (999)" fits
// 255 bytes (fit_numbered_stem, the rule the way back of a move follows too). None when the folder leaves
// room for fewer than 8 characters or all 999 names are taken.
std::optional<std::filesystem::path> find_free_name(
    const std::filesystem::path& folder, std::string_view stem, std::string_view extension,
    const std::function<bool(const std::filesystem::path&)>& is_own = {});

}  // namespace tarnel::naming
