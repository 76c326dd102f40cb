// PDF pages to images: every page drawn by poppler at 150 dots per inch and
// saved as PNG or JPEG into the conversion's temporary outputs, one page in
// memory at a time. Also the helpers the PDF-to-text conversion words its
// messages with.
#pragma once

#include <filesystem>
#include <vector>

#include "common/result.h"
#include "convert/formats.h"
#include "convert/output_set.h"
#include "platform/pdf_render.h"

namespace tarnel::convert {

inline constexpr int MAX_PDF_IMAGE_PAGES = 300;
inline constexpr double PDF_IMAGE_DPI = 150.0;

// One output per page, in page order, suffixed " - page {}" when there is
// more than one page. Failures: "The PDF couldn't be opened.", "The PDF is
// password-protected.", "The PDF has more than 300 pages, too many to save
// as images.", "Page {} of the PDF couldn't be saved.", the output set's
// write message, or "Couldn't read the file: {}".
Result<std::vector<TempOutput>> pdf_to_images(const std::filesystem::path& path, ConvertFormat target,
                                              OutputSet& set);

// The pixel size of a page of `points` at 150 dpi: rounded, at least 1.
platform::PixelSize page_pixels(platform::PageSize points);

// "Page {} of the PDF couldn't be saved." with the 1-based number.
std::string page_save_error(int index);

// "Couldn't read the file: {}" with the error's text.
std::string file_read_error(const AppError& error);

}  // namespace tarnel::convert
