// Images for conversion: loading with the program's limits (at most
// 120,000,000 pixels, upright, optionally fitted inside 2000 × 2000 for PDF
// pages), encoding to the image targets, and the PDF built from images.
// Failures are AppError::Invalid carrying the user's sentence.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "convert/formats.h"
#include "platform/file_read.h"
#include "platform/imaging.h"

namespace tarnel::convert {

inline constexpr uint64_t MAX_IMAGE_PIXELS = 120'000'000;
inline constexpr uint32_t PDF_FIT_SIDE = 2000;
inline constexpr int JPG_TARGET_QUALITY = 90;
inline constexpr int PDF_PAGE_QUALITY = 85;

// The image of `file`, upright. Fails with "The image is too large to
// convert." above the pixel limit, "The image is damaged and could not be
// read." for a file a decoder refused as invalid, else the sentence of
// heic_open_error when no decoder reads it. With `fit`, a longer side above 2000 is scaled down
// (Catmull-Rom) so the image fits inside 2000 × 2000, proportions kept.
Result<platform::DecodedImage> load_image_limited(const platform::OpenedFile& file, bool fit);

// The bytes of the image as a jpg (quality 90), png, webp (lossless) or tiff
// file; any other target: "This file can't be converted to that format.";
// an encoder failure: "Couldn't save the image: {}".
Result<std::vector<uint8_t>> encode_image(const platform::DecodedImage& image, ConvertFormat target);

// An image file converted to an image target: load_image_limited (no fit),
// then encode_image, decoded in a tarnel-reader process; a reader that
// breaks down on the file gives "This image couldn't be opened.".
Result<std::vector<uint8_t>> convert_image(const std::filesystem::path& path, ConvertFormat target);
// The same in this process, of a file opened already.
Result<std::vector<uint8_t>> convert_image_here(const platform::OpenedFile& file, ConvertFormat target);

// images_to_pdf_with with every page made in a tarnel-reader process.
Result<std::vector<uint8_t>> images_to_pdf(std::span<const std::filesystem::path> paths);

// Baseline 4:4:4 JPEG at `quality` (1 to 100), transparency laid over white.
Result<std::vector<uint8_t>> encode_jpeg(const platform::DecodedImage& image, int quality);

// The document bytes for JPEG pages already encoded: the exact layout the
// program writes (header, objects, cross-reference table, trailer).
struct PdfImage {
  std::vector<uint8_t> jpeg;
  uint32_t width = 0;
  uint32_t height = 0;
};
std::vector<uint8_t> assemble_image_pdf(std::span<const PdfImage> images);

// One image fitted and encoded as a PDF page (JPEG quality 85).
Result<PdfImage> image_pdf_page(const platform::OpenedFile& file);

// One PDF page per image, in the given order, each showing its whole image
// (fitted, JPEG quality 85) at 150 dots per inch. The first image in that
// order that fails ends it with that image's sentence, after its file name
// in quotation marks when there are several (“b.png”: This image couldn't
// be opened.); no partial document is made. `make_page` makes one page (in this process, or in a reader).
using PdfPageMaker = std::function<Result<PdfImage>(const platform::OpenedFile&)>;
Result<std::vector<uint8_t>> images_to_pdf_with(std::span<const platform::OpenedFile> files,
                                                const PdfPageMaker& make_page);
// The pages alone, of `files` among `images` images in all (a failure
// names its image when there are several in all).
Result<std::vector<PdfImage>> image_pdf_pages_with(std::span<const platform::OpenedFile> files,
                                                   const PdfPageMaker& make_page, size_t images);
// Runs `make(i)` for each i below `n` on up to `threads` threads at once
// (the caller's one among them), in order of i; once some i has failed
// (`make` returned false), no later i is started, so the first failure in
// order is found whatever ran together.
void make_in_order(size_t n, size_t threads, const std::function<bool(size_t)>& make);
// A sentence about one image of several, after its file name in quotation
// marks: among several, the sentence alone ("This image couldn't be
// opened.") leaves the user to find the one it speaks of.
std::string naming_the_image(const std::filesystem::path& path, std::string_view sentence);
// The same with every page made in this process, of files opened already.
Result<std::vector<uint8_t>> images_to_pdf_here(std::span<const platform::OpenedFile> files);

}  // namespace tarnel::convert
