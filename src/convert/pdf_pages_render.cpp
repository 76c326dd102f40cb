// Rendering PDF pages to PNG or JPEG files with poppler, in tarnel-reader.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "convert/formats.h"
#include "convert/images.h"
#include "convert/pdf_pages.h"
#include "platform/file_read.h"
#include "platform/imaging.h"

namespace tarnel::convert {

namespace {

uint32_t side_pixels(double points) {
  const double px = std::round(points / 72.0 * PDF_IMAGE_DPI);
  if (!(px >= 1.0)) return 1;
  return px >= 4294967295.0 ? 4294967295u : uint32_t(px);
}

// The page as PNG or JPEG bytes, or nothing when it cannot be drawn.
std::optional<std::vector<uint8_t>> render_page(const platform::PdfDocument& doc, int index,
                                                ConvertFormat target) {
  auto size = doc.page_size(index);
  if (!size) return std::nullopt;
  const auto px = page_pixels(*size);
  // A page as large as an image may be, no larger: a huge media box must
  // not take the whole memory of the process.
  if (uint64_t(px.width) * px.height > MAX_IMAGE_PIXELS) return std::nullopt;
  auto pixmap = doc.render_page(index, px.width, px.height, platform::PixelFormat::Rgb8);
  if (!pixmap) return std::nullopt;
  platform::DecodedImage image;
  image.width = pixmap->width;
  image.height = pixmap->height;
  image.channels = 3;
  const size_t row = size_t(image.width) * 3;
  if (pixmap->stride == row) {
    image.pixels = std::move(pixmap->pixels);
  } else {
    image.pixels.resize(row * image.height);
    for (uint32_t y = 0; y < image.height; ++y)
      std::copy_n(pixmap->pixels.data() + size_t(y) * pixmap->stride, row, image.pixels.data() + y * row);
  }
  auto bytes = target == ConvertFormat::Jpg ? platform::encode_jpeg_rgb(image, JPG_TARGET_QUALITY)
                                            : platform::encode_png(image);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

}  // namespace

platform::PixelSize page_pixels(platform::PageSize points) {
  return {side_pixels(points.width), side_pixels(points.height)};
}

// The document, read and loaded, once it has passed the checks that come
// before any page is drawn.
Result<platform::PdfDocument> open_checked(const platform::OpenedFile& file) {
  // The caller has checked the size; a file that grew since is not read
  // whole into memory.
  const uint64_t limit = convert_size_limit(ConvertKind::Pdf);
  auto bytes = platform::read_opened(file, limit + 1);
  if (!bytes) return sentence(file_read_error(bytes.error()));
  if (bytes->size() > limit) return sentence(too_large_to_convert(limit));
  auto doc = platform::PdfDocument::load(std::move(bytes).value());
  if (!doc) return sentence("The PDF couldn't be opened.");
  if (doc->is_locked()) return sentence("The PDF is password-protected.");
  if (doc->page_count() > MAX_PDF_IMAGE_PAGES)
    return sentence(
        fmt::format("The PDF has more than {} pages, too many to save as images.", MAX_PDF_IMAGE_PAGES));
  return std::move(doc).value();
}

Result<PdfPageBatch> render_pdf_pages_here(const platform::OpenedFile& file, ConvertFormat target, int first,
                                           int max_pages, uint64_t max_bytes) {
  TRY_ASSIGN(auto doc, open_checked(file));
  PdfPageBatch batch;
  batch.page_count = doc.page_count();
  uint64_t total = 0;
  for (int i = std::max(0, first); i < batch.page_count && int(batch.pages.size()) < max_pages; ++i) {
    if (!batch.pages.empty() && total >= max_bytes) break;
    auto page = render_page(doc, i, target);
    if (!page) return sentence(page_save_error(i));
    total += page->size();
    batch.pages.push_back(std::move(*page));
  }
  return batch;
}

Result<std::vector<TempOutput>> pdf_to_images_here(const platform::OpenedFile& file, ConvertFormat target,
                                                   OutputSet& set) {
  TRY_ASSIGN(auto doc, open_checked(file));
  const int count = doc.page_count();
  std::vector<TempOutput> outputs;
  // One page at a time: each is drawn, written and dropped before the next.
  for (int i = 0; i < count; ++i) {
    auto page = render_page(doc, i, target);
    if (!page) return sentence(page_save_error(i));
    const auto temp = set.next_path();
    TRY(set.write(temp, *page));
    outputs.push_back({temp, {}, target});
  }
  if (outputs.size() > 1)
    for (size_t i = 0; i < outputs.size(); ++i) outputs[i].suffix = fmt::format(" - page {}", i + 1);
  return outputs;
}

}  // namespace tarnel::convert
