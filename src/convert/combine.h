// Several images made into one PDF, one page per image in the order given,
// placed beside the first image under its name; every image is then kept as
// an original of the conversion (beside, or in the first image's folder's
// "Originals"), so the whole step can be undone like any conversion.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "convert/placing.h"
#include "convert/source_kind.h"
#include "store/store.h"

namespace tarnel::convert {

// For job `job_id`: every path must be an image ("Only images can be
// combined into one PDF.") within the 40 MiB image limit, checked in order
// before anything is built; the PDF is placed in `folder` as `stem`.pdf (or
// the next free name) exactly as run_conversion places an output; the
// originals list holds, per path in order, where the image is afterwards.
ConversionResult combine_images_to_pdf(store::Store& store, int64_t job_id,
                                       std::span<const std::filesystem::path> paths,
                                       const std::filesystem::path& folder, std::string_view stem,
                                       bool keep_beside);

}  // namespace tarnel::convert
