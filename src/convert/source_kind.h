// What a file is as a conversion source, and the function that finds out.
// The detection reads the file's first bytes with the screening rules of the
// processing pipeline, which sits above conversion; the conversion requests,
// the combining of images and the page's options are therefore handed the
// detector by their caller (the command layer passes the pipeline's).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "convert/formats.h"

namespace tarnel::convert {

struct ConvertSource {
  ConvertKind kind;
  CurrentFormat format;
  bool operator==(const ConvertSource&) const = default;
};

// The source the file at a path is, or none when it cannot be converted or
// cannot be read.
using KindDetector = std::function<std::optional<ConvertSource>(const std::filesystem::path&)>;

}  // namespace tarnel::convert
