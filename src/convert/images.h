// Images for conversion: loading with the program's limits (at most
// 120,000,000 pixels, upright, optionally fitted inside 2000 × 2000 for PDF
// pages), encoding to the image targets, and the PDF built from images.
// Failures are AppError::Invalid carrying the user's sentence.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "common/result.h"
#include "convert/formats.h"
#include "platform/imaging.h"

namespace tarnel::convert {

inline constexpr uint64_t MAX_IMAGE_PIXELS = 120'000'000;
inline constexpr uint32_t PDF_FIT_SIDE = 2000;
inline constexpr int JPG_TARGET_QUALITY = 90;
inline constexpr int PDF_PAGE_QUALITY = 85;

// The image at `path`, upright. Fails with "The image is too large to
// convert." above the pixel limit, else "This image couldn't be opened." when
// no decoder reads it. With `fit`, a longer side above 2000 is scaled down
// (Catmull-Rom) so the image fits inside 2000 × 2000, proportions kept.
Result<platform::DecodedImage> load_image_limited(const std::filesystem::path& path, bool fit);

// The bytes of the image as a jpg (quality 90), png, webp (lossless) or tiff
// file; any other target: "This file can't be converted to that format.";
// an encoder failure: "Couldn't save the image: {}".
Result<std::vector<uint8_t>> encode_image(const platform::DecodedImage& image, ConvertFormat target);

// Baseline 4:4:4 JPEG at `quality` (1 to 100), transparency laid over white.
Result<std::vector<uint8_t>> encode_jpeg(const platform::DecodedImage& image, int quality);

// One PDF page per image, in the given order, each showing its whole image
// (fitted, JPEG quality 85) at 150 dots per inch. The first image that fails
// ends it with that image's sentence; no partial document is made.
Result<std::vector<uint8_t>> images_to_pdf(std::span<const std::filesystem::path> paths);

// The document bytes for JPEG pages already encoded: the exact layout the
// program writes (header, objects, cross-reference table, trailer).
struct PdfImage {
  std::vector<uint8_t> jpeg;
  uint32_t width = 0;
  uint32_t height = 0;
};
std::vector<uint8_t> assemble_image_pdf(std::span<const PdfImage> images);

}  // namespace tarnel::convert
