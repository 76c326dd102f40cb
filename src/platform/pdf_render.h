// PDF pages as pixels, through poppler. Used by the OCR of scanned PDFs and by
// format conversion (PDF pages to images). poppler keeps global state that is
// not reliably thread-safe, so callers load and render one document at a time
// per process; the reader helper process is where this runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace tarnel::platform {

enum class PixelFormat { Rgba8, Rgb8, Gray8 };

// An image in memory: `height` rows of `stride` bytes, top row first, with
// `channels(format)` bytes per pixel and no padding beyond `stride`.
struct Pixmap {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
  PixelFormat format = PixelFormat::Rgba8;
  std::vector<uint8_t> pixels;
};

int channels(PixelFormat format);

struct PageSize {
  double width = 0;  // points (1/72 inch), after the page's own rotation
  double height = 0;
};

class PdfDocument {
 public:
  // Loads a PDF from its bytes; the document keeps its own copy. Fails with
  // an Invalid error when poppler cannot parse it (poppler gives no reason).
  static Result<PdfDocument> load(std::string bytes);

  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  ~PdfDocument();

  // True when the document needs a password to be read at all.
  bool is_locked() const;
  int page_count() const;
  Result<PageSize> page_size(int index) const;

  // The text of every page in page order, in reading order (as `pdftotext`
  // lays it out by default); each page that has text ends with one line feed.
  Result<std::string> text() const;
  // The text of page `index` (0-based) as `text` writes it: empty for a page
  // without text, else its text and one line feed.
  Result<std::string> page_text(int index) const;

  // Renders page `index` (0-based) so that the image is `width` x `height`
  // pixels (the page is stretched to that box; keep its proportions by
  // passing a size computed from `page_size`), on white.
  Result<Pixmap> render_page(int index, uint32_t width, uint32_t height, PixelFormat format) const;

 private:
  struct Impl;
  explicit PdfDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The pixel size of a page whose longer side becomes `longer_side` pixels,
// the other side in proportion (at least 1).
struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
PixelSize fit_longer_side(PageSize page, uint32_t longer_side);

}  // namespace tarnel::platform
