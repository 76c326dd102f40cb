// Decoding for OCR on the one image decoder (its formats, orientation and
// size limits), scaling, and the page loop of scanned PDFs.
#include "extract/ocr_input.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/imaging.h"

namespace tarnel::extract {

namespace {

platform::Pixmap to_pixmap(platform::DecodedImage gray) {
  platform::Pixmap out;
  out.width = gray.width;
  out.height = gray.height;
  out.format = platform::PixelFormat::Gray8;
  out.stride = gray.width;
  out.pixels = std::move(gray.pixels);
  return out;
}

}  // namespace

platform::PixelSize ocr_scaled_size(uint32_t width, uint32_t height, uint32_t max) {
  if (width <= max && height <= max) return {width, height};
  double scale = std::min(static_cast<double>(max) / std::max(width, height), 1.0);
  auto side = [&](uint32_t v) {
    return static_cast<uint32_t>(std::clamp(std::trunc(v * scale), 0.0, 4294967295.0));
  };
  return {side(width), side(height)};
}

std::variant<platform::Pixmap, OcrInputFailure> decode_for_ocr(const std::string& bytes) {
  platform::DecodeLimits limits;
  limits.fit_box = platform::OCR_MAX_DIMENSION;
  // The decoder turns the image upright (EXIF, the TIFF tag, HEIF's own
  // transformations), so both branches below read it the right way up.
  auto decoded = platform::decode_image(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), {}, limits);
  if (!decoded) {
    // A damaged file is said to be so in the program's words, which the page
    // translates; a decoder's own words would stay English in any language.
    if (decoded.error().cause() == AppError::Cause::Damaged)
      return OcrInputFailure{"OCR failed: the image appears to be damaged and could not be read"};
    return OcrInputFailure{"OCR failed: " + decoded.error().message()};
  }
  const uint32_t full_w = decoded->full_width ? decoded->full_width : decoded->width;
  const uint32_t full_h = decoded->full_height ? decoded->full_height : decoded->height;
  platform::DecodedImage gray = platform::to_8bit(*decoded, 1);
  decoded->pixels = {};
  const auto size = ocr_scaled_size(full_w, full_h, platform::OCR_MAX_DIMENSION);
  if (size.width == 0 || size.height == 0)
    return OcrInputFailure{"OCR failed: the image is too narrow to read"};
  if (size.width != gray.width || size.height != gray.height)
    gray = platform::resize_catmull_rom(gray, size.width, size.height);
  return to_pixmap(std::move(gray));
}

std::variant<std::string, OcrInputFailure> ocr_image(const std::string& bytes,
                                                     platform::OcrEngines& engines) {
  auto decoded = decode_for_ocr(bytes);
  if (auto* f = std::get_if<OcrInputFailure>(&decoded)) return *f;
  auto text = engines.recognize(std::get<platform::Pixmap>(decoded));
  if (auto* f = std::get_if<platform::OcrFailure>(&text)) return OcrInputFailure{f->message};
  return std::get<std::string>(std::move(text));
}

std::variant<std::string, OcrInputFailure> ocr_pdf_pages(const platform::PdfDocument& doc,
                                                         platform::OcrEngines& engines) {
  if (doc.is_locked()) return OcrInputFailure{"The PDF is password-protected."};
  int pages = std::min(doc.page_count(), OCR_PDF_PAGE_LIMIT);
  std::string text;
  for (int i = 0; i < pages; ++i) {
    auto size = doc.page_size(i);
    if (!size.ok()) return OcrInputFailure{"OCR failed: " + size.error().message()};
    // The longer side is rendered at the recogniser's limit, so nothing is
    // scaled again.
    auto pixels = platform::fit_longer_side(*size, platform::OCR_MAX_DIMENSION);
    auto image = doc.render_page(i, pixels.width, pixels.height, platform::PixelFormat::Gray8);
    if (!image.ok()) return OcrInputFailure{"OCR failed: " + image.error().message()};
    double longer_points = std::max(size->width, size->height);
    int dpi = static_cast<int>(std::lround(platform::OCR_MAX_DIMENSION * 72.0 / longer_points));
    auto page_text = engines.recognize(*image, dpi);
    if (auto* f = std::get_if<platform::OcrFailure>(&page_text)) return OcrInputFailure{f->message};
    text += std::get<std::string>(page_text);
    text += '\n';
  }
  return text;
}

}  // namespace tarnel::extract
