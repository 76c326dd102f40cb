// Raster images in memory: decoding JPEG, PNG, WebP, TIFF, GIF, BMP and HEIF
// files into upright pixels, scaling them, and encoding JPEG, PNG, WebP and
// TIFF. Format conversion and OCR use it; both hand it outside files, so every
// decoder checks an image's size from its header before it allocates pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/file_read.h"

namespace tarnel::platform {

enum class SampleType : uint8_t { U8, U16, F32 };

// Pixels as the decoder delivered them: 1 channel grey, 2 grey + alpha, 3 RGB
// or 4 RGBA, each sample 8 or 16 bits or a 32-bit float in native byte order.
// Rows run top to bottom, tightly packed, already turned upright.
struct DecodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t channels = 0;
  SampleType sample = SampleType::U8;
  std::vector<uint8_t> pixels;
  // The upright size of the image as stored: 0 (meaning width × height)
  // unless a decoder delivered it at a reduced scale (see `fit_box`).
  uint32_t full_width = 0;
  uint32_t full_height = 0;

  bool has_alpha() const { return channels == 2 || channels == 4; }
  size_t sample_bytes() const { return sample == SampleType::U8 ? 1 : sample == SampleType::U16 ? 2 : 4; }
  size_t pixel_bytes() const { return channels * sample_bytes(); }
};

struct DecodeLimits {
  // Pixels (width × height) an image may have; a larger one is refused from
  // its header with `kImageTooLarge` (its cause AppError::Cause::ImageTooLarge),
  // before any pixel is allocated.
  uint64_t max_pixels = 120'000'000;
  // Bytes the pixels of one image may take in their own layout; a larger
  // image is refused as unreadable.
  uint64_t max_pixel_bytes = 480'000'000;
  // Bytes of an image file read into memory.
  uint64_t max_file_bytes = 256ull << 20;
  // When not 0, the caller will shrink the image to fit inside this square;
  // a decoder that can scale while decoding (JPEG) may then deliver a
  // smaller image, never smaller than that fit on either side.
  uint32_t fit_box = 0;
};

// The AppError::Invalid message of an image refused by `max_pixels`; any
// other failure carries the decoder's reason.
inline constexpr std::string_view kImageTooLarge = "the image has more pixels than allowed";
// The message of an image whose data ends early or is damaged where the
// pixels are: the decoders refuse it rather than fill the rest with grey.
inline constexpr std::string_view kImageDamaged = "the image appears to be damaged and could not be read";

// Decodes the first image of `bytes`. The format comes from the signature,
// else from `extension` ("png", "JPG", ...; case-insensitive). The EXIF
// orientation (JPEG, PNG, WebP, TIFF) and the HEIF transformations are applied.
Result<DecodedImage> decode_image(std::span<const uint8_t> bytes, std::string_view extension,
                                  const DecodeLimits& limits = {});

// The size an image's first bytes announce (its header, not its pixels):
// width, height and the bytes a decoded pixel takes at most. None when the
// format is not one of JPEG, PNG, WebP, TIFF, GIF and BMP, or the header is
// not within `head`. For budgeting memory before decoding; the decoders check
// sizes themselves.
struct ImageHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pixel_bytes = 0;
};
std::optional<ImageHeader> read_image_header(std::span<const uint8_t> head);

// Reads a regular file (refusing FIFOs, devices and the like before opening
// it) and decodes it as above, the extension taken from its name.
Result<DecodedImage> decode_image_file(const std::filesystem::path& path, const DecodeLimits& limits = {});
// The same of a file opened already; its name's extension is the hint.
Result<DecodedImage> decode_image_file(const OpenedFile& file, const DecodeLimits& limits = {});

// The image with the EXIF orientation `orientation` (1 to 8) undone; values
// outside 1 to 8 leave it as it is.
DecodedImage apply_orientation(DecodedImage image, int orientation);

// The EXIF orientation in a TIFF-structured EXIF block (with or without the
// "Exif\0\0" header), or 0 when there is none or the block is damaged.
int exif_orientation(std::span<const uint8_t> exif);

// The EXIF block (TIFF structure) of a HEIF or AVIF file's primary image,
// through libheif, which follows every form of the file's item locations;
// none when there is no such block or the file cannot be read.
std::optional<std::vector<uint8_t>> heif_exif_block(std::span<const uint8_t> bytes);

// Scales to exactly `width` × `height` (each at least 1) with the Catmull-Rom
// cubic, separably; the pixel layout stays.
DecodedImage resize_catmull_rom(const DecodedImage& image, uint32_t width, uint32_t height);

// The same pixels as 8-bit samples with `channels` channels (1 to 4): grey
// spread to RGB, alpha added as opaque or dropped, 16-bit and float scaled.
DecodedImage to_8bit(const DecodedImage& image, uint8_t channels);

// Encoders of 8-bit images; the reason of a failure is the encoder's.
// JPEG: baseline, 4:4:4, JFIF 1:1 without density unit, no EXIF or profile;
// the image must be 8-bit RGB.
Result<std::vector<uint8_t>> encode_jpeg_rgb(const DecodedImage& rgb, int quality);
// PNG, TIFF (LZW) and lossless WebP of 8-bit RGB or RGBA.
Result<std::vector<uint8_t>> encode_png(const DecodedImage& image);
Result<std::vector<uint8_t>> encode_webp_lossless(const DecodedImage& image);
Result<std::vector<uint8_t>> encode_tiff(const DecodedImage& image);

}  // namespace tarnel::platform
