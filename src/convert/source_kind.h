// What a file is as a conversion source, found from its first bytes and its
// extension with the same signature tests screening uses.
#pragma once

#include <filesystem>
#include <optional>

#include "convert/formats.h"

namespace tarnel::convert {

// A file as a conversion source: its kind and its own format where it is one
// of the conversion targets.
struct ConvertSource {
  ConvertKind kind;
  CurrentFormat format;
  bool operator==(const ConvertSource&) const = default;
};

// The conversion source the file at `path` is, or none when it cannot be
// converted (or cannot be read). Reads its first extract::kHeadBytes.
std::optional<ConvertSource> detect_convert_kind(const std::filesystem::path& path);

}  // namespace tarnel::convert
