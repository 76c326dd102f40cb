// Loading and encoding images for conversion, over the platform's decoders
// and encoders: the limits, the fit for PDF pages, the layout each target
// stores, and the white background under transparency in JPEG.
#include "convert/images.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "convert/formats.h"
#include "extract/photo_metadata.h"

namespace tarnel::convert {

using platform::DecodedImage;

namespace {

// Turns an image file into the bytes of another format in two steps: load_image_limited decodes it
// within the limits, then encode_image or encode_jpeg brings the pixels to 8 bits and a channel
// count the target takes. Loading for a PDF page also shrinks the image, while convert_image_here
// keeps its size. Decoder and encoder failures are reworded here into sentences for the user.
AppError save_error(const AppError& encoder) {
  return sentence(fmt::format("Couldn't save the image: {}", encoder.message()));
}

}  // namespace

Result<DecodedImage> load_image_limited(const platform::OpenedFile& file, bool fit) {
  platform::DecodeLimits limits;
  limits.max_pixels = MAX_IMAGE_PIXELS;
  limits.max_pixel_bytes = 480'000'000;
  if (fit) limits.fit_box = PDF_FIT_SIDE;
  auto decoded = platform::decode_image_file(file, limits);
  if (!decoded) {
    if (decoded.error().cause() == AppError::Cause::ImageTooLarge)
      return sentence("The image is too large to convert.");
    // A photo cut short is damaged, whatever decoder this computer has.
    if (decoded.error().cause() == AppError::Cause::Damaged)
      return sentence("The image is damaged and could not be read.");
    return sentence(extract::heic_open_error(file));
  }
  DecodedImage image = std::move(decoded).value();
  // The size as stored: a JPEG may come decoded at a reduced scale already.
  const uint32_t full_w = image.full_width ? image.full_width : image.width;
  // When the decoder reports no full size (zero), the decoded size is the stored one. The limit
  // and the fit below both use these values, so a reduced decode doesn't change their result.
  const uint32_t full_h = image.full_height ? image.full_height : image.height;
  // Widened before multiplying: 70000 × 70000 is 4.9 billion, which would wrap in 32 bits and
  // could slip under the limit.
  if (uint64_t(full_w) * full_h > MAX_IMAGE_PIXELS) return sentence("The image is too large to convert.");
  if (fit && std::max(full_w, full_h) > PDF_FIT_SIDE) {
    // The smaller ratio makes both sides fit and keeps the proportions. A side twice PDF_FIT_SIDE
    // gives 0.5; the lower bound of 1 keeps a very thin image from rounding to a zero side.
    const double ratio = std::min(double(PDF_FIT_SIDE) / full_w, double(PDF_FIT_SIDE) / full_h);
    const auto w = uint32_t(std::max(1.0, std::round(full_w * ratio)));
    const auto h = uint32_t(std::max(1.0, std::round(full_h * ratio)));
    // Skipped when the decoder already delivered exactly the fitted size, which saves a second
    // resampling.
    if (w != image.width || h != image.height) image = platform::resize_catmull_rom(image, w, h);
  }
  // From here on the image's width and height are its only size; the stored size would no longer
  // describe these pixels.
  image.full_width = image.full_height = 0;
  return image;
}

Result<std::vector<uint8_t>> encode_jpeg(const DecodedImage& image, int quality) {
  DecodedImage rgb;
  if (!image.has_alpha()) {
    rgb = platform::to_8bit(image, 3);
  } else {
    const DecodedImage rgba = platform::to_8bit(image, 4);
    rgb.width = rgba.width;
    rgb.height = rgba.height;
    rgb.channels = 3;
    rgb.pixels.resize(size_t(rgba.width) * rgba.height * 3);
    const size_t n = size_t(rgba.width) * rgba.height;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* s = rgba.pixels.data() + i * 4;
      const uint32_t a = s[3];
      // Blends over white by alpha: a channel of 100 at alpha 128 gives (12800 + 32385) / 255 =
      // 177. Alpha 0 gives 255 and alpha 255 leaves the channel as it is, so the result always
      // fits a byte.
      for (int c = 0; c < 3; ++c) rgb.pixels[i * 3 + c] = uint8_t((s[c] * a + (255 - a) * 255) / 255);
    }
  }
  auto bytes = platform::encode_jpeg_rgb(rgb, quality);
  if (!bytes) return save_error(bytes.error());
  return std::move(bytes).value();
}

Result<std::vector<uint8_t>> encode_image(const DecodedImage& image, ConvertFormat target) {
  if (target == ConvertFormat::Jpg) return encode_jpeg(image, JPG_TARGET_QUALITY);
  if (target != ConvertFormat::Png && target != ConvertFormat::Webp && target != ConvertFormat::Tiff)
    return sentence("This file can't be converted to that format.");
  DecodedImage stored;
  if (image.has_alpha()) {
    stored = platform::to_8bit(image, 4);
    bool opaque = true;
    // Looks at every fourth byte, the alpha, and stops at the first that isn't 255. An alpha
    // channel that hides nothing is then dropped, and the file is stored with three channels.
    for (size_t i = 3; i < stored.pixels.size() && opaque; i += 4) opaque = stored.pixels[i] == 255;
    if (opaque) stored = platform::to_8bit(stored, 3);
  } else {
    stored = platform::to_8bit(image, 3);
  }
  Result<std::vector<uint8_t>> bytes = target == ConvertFormat::Png ? platform::encode_png(stored)
                                       : target == ConvertFormat::Webp
                                           ? platform::encode_webp_lossless(stored)
                                           : platform::encode_tiff(stored);
  if (!bytes) return save_error(bytes.error());
  return std::move(bytes).value();
}

Result<std::vector<uint8_t>> convert_image_here(const platform::OpenedFile& file, ConvertFormat target) {
  TRY_ASSIGN(auto image, load_image_limited(file, false));
  return encode_image(image, target);
}

}  // namespace tarnel::convert
