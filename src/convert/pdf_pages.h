// PDF pages to images: every page drawn by poppler at 150 dots per inch and
// saved as PNG or JPEG into the conversion's temporary outputs, one page in
// memory at a time. Also the helpers the PDF-to-text conversion words its
// messages with.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "common/result.h"
#include "convert/formats.h"
#include "convert/output_set.h"
#include "platform/file_read.h"
#include "platform/pdf_render.h"

namespace tarnel::convert {

inline constexpr int MAX_PDF_IMAGE_PAGES = 300;
inline constexpr double PDF_IMAGE_DPI = 150.0;

// One output per page, in page order, suffixed " - page {}" when there is
// more than one page. Failures: "The PDF couldn't be opened.", "The PDF is
// password-protected.", "The PDF has more than 300 pages, too many to save
// as images.", "Page {} of the PDF couldn't be saved.", the output set's
// write message, or "Couldn't read the file: {}".
// The pages are drawn in a tarnel-reader process; a reader that breaks down
// on the document gives "The PDF couldn't be opened." (or the page's
// message when it broke down on a page).
Result<std::vector<TempOutput>> pdf_to_images(const std::filesystem::path& path, ConvertFormat target,
                                              OutputSet& set);

// The same, of a file opened already, every page drawn in this process.
Result<std::vector<TempOutput>> pdf_to_images_here(const platform::OpenedFile& file, ConvertFormat target,
                                                   OutputSet& set);

// Pages `first`, `first` + 1, ... of the PDF as PNG or JPEG files, until the
// document ends, `max_pages` were drawn or the files reach `max_bytes`
// (always at least one page), with the document's page count. The checks of
// pdf_to_images (opening, password, 300 pages) come first. What a reader
// process runs for pdf_to_images.
struct PdfPageBatch {
  int page_count = 0;
  std::vector<std::vector<uint8_t>> pages;
};
Result<PdfPageBatch> render_pdf_pages_here(const platform::OpenedFile& file, ConvertFormat target, int first,
                                           int max_pages, uint64_t max_bytes);

// pdf_to_images over batches of pages from `make_batch` (pages `first` on).
using PdfBatchMaker =
    std::function<Result<PdfPageBatch>(const std::filesystem::path&, ConvertFormat, int first)>;
Result<std::vector<TempOutput>> pdf_to_images_with(const std::filesystem::path& path, ConvertFormat target,
                                                   OutputSet& set, const PdfBatchMaker& make_batch);

// The pixel size of a page of `points` at 150 dpi: rounded, at least 1.
platform::PixelSize page_pixels(platform::PageSize points);

// "Page {} of the PDF couldn't be saved." with the 1-based number.
std::string page_save_error(int index);

// "Couldn't read the file: {}" with the error's text.
std::string file_read_error(const AppError& error);

}  // namespace tarnel::convert
