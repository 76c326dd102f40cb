// Images and scanned PDF pages made ready for text recognition: decoded and
// turned upright by the platform's image decoder (with its size limits),
// scaled down to the recogniser's limit, and read with the warm engines of
// the caller.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/ocr.h"
#include "platform/pdf_render.h"

namespace tarnel::extract {

inline constexpr int OCR_PDF_PAGE_LIMIT = 2;

struct OcrInputFailure {
  std::string message;
};

// The size an image of `width` x `height` is given to the recogniser: itself
// when neither side exceeds `max`, else both sides times max / longer side,
// truncated toward zero.
platform::PixelSize ocr_scaled_size(uint32_t width, uint32_t height, uint32_t max);

// Decodes an image file's bytes to an upright gray image no larger than
// OCR_MAX_DIMENSION. The orientation is applied whether or not the image is
// scaled. Failure: "OCR failed: {}" with the decoder's reason.
std::variant<platform::Pixmap, OcrInputFailure> decode_for_ocr(const std::string& bytes);

// The text of an image file's bytes.
std::variant<std::string, OcrInputFailure> ocr_image(const std::string& bytes, platform::OcrEngines& engines);

// The text of the first two pages of a loaded PDF, each page's text followed
// by one line feed. Failures: "The PDF is password-protected.", "OCR failed:
// {}" or the recogniser's message; a failing page discards the earlier ones.
std::variant<std::string, OcrInputFailure> ocr_pdf_pages(const platform::PdfDocument& doc,
                                                         platform::OcrEngines& engines);

}  // namespace tarnel::extract
