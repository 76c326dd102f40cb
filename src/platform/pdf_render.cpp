// poppler-cpp behind the PdfDocument face: loading from bytes, the text layer
// and page rendering to a pixel buffer.
#include "platform/pdf_render.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace tarnel::platform {

namespace {

// poppler writes its parse complaints to stderr; a damaged download would
// otherwise fill the reader's log with them.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

int channels(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgba8:
      return 4;
    case PixelFormat::Rgb8:
      return 3;
    case PixelFormat::Gray8:
      return 1;
  }
  return 4;
}

struct PdfDocument::Impl {
  std::string bytes;  // poppler reads from this buffer for the document's life
  std::unique_ptr<poppler::document> doc;
};

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

Result<PdfDocument> PdfDocument::load(std::string bytes) {
  quiet_poppler();
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return AppError::invalid("the PDF is too large to load");
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::move(bytes);
  impl->doc.reset(
      poppler::document::load_from_raw_data(impl->bytes.data(), static_cast<int>(impl->bytes.size())));
  if (!impl->doc) return AppError::invalid("the file is not a PDF or its structure cannot be parsed");
  return PdfDocument(std::move(impl));
}

bool PdfDocument::is_locked() const {
  return impl_->doc->is_locked();
}

int PdfDocument::page_count() const {
  return impl_->doc->is_locked() ? 0 : impl_->doc->pages();
}

namespace {

Result<std::unique_ptr<poppler::page>> open_page(const poppler::document& doc, int index) {
  if (doc.is_locked()) return AppError::invalid("the PDF is password-protected");
  if (index < 0 || index >= doc.pages()) return AppError::invalid("no such page in the PDF");
  std::unique_ptr<poppler::page> page(doc.create_page(index));
  if (!page) return AppError::invalid("the page cannot be read");
  return page;
}

PageSize oriented_size(const poppler::page& page) {
  poppler::rectf box = page.page_rect();
  PageSize size{std::abs(box.width()), std::abs(box.height())};
  auto o = page.orientation();
  if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(size.width, size.height);
  return size;
}

}  // namespace

Result<PageSize> PdfDocument::page_size(int index) const {
  TRY_ASSIGN(auto page, open_page(*impl_->doc, index));
  return oriented_size(*page);
}

Result<std::string> PdfDocument::page_text(int index) const {
  if (impl_->doc->is_locked()) return AppError::invalid("the PDF is password-protected");
  std::unique_ptr<poppler::page> page(
      index >= 0 && index < impl_->doc->pages() ? impl_->doc->create_page(index) : nullptr);
  if (!page) return AppError::invalid("page " + std::to_string(index + 1) + " cannot be read");
  // The rows as printed, each a line with its columns apart by blanks (as
  // `pdftotext -layout` gives them): a table's label and its value stand on
  // one line, where the reading-order layout gives the label column and then
  // the value column, and a reader of the text pairs each label with the
  // wrong figure.
  poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
  // poppler ends a page with line feeds and a form feed; one line feed
  // after each page that has text is all the callers want. The layout's
  // padding at a line's end carries nothing.
  std::string out;
  out.reserve(utf8.size());
  size_t line = 0;
  for (char c : utf8) {
    if (c == '\n' || c == '\f') {
      while (out.size() > line && out.back() == ' ') out.pop_back();
      out.push_back('\n');
      line = out.size();
    } else {
      out.push_back(c);
    }
  }
  while (out.size() > line && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (out.empty()) return out;
  out.push_back('\n');
  return out;
}

Result<std::string> PdfDocument::text() const {
  if (impl_->doc->is_locked()) return AppError::invalid("the PDF is password-protected");
  std::string out;
  const int pages = impl_->doc->pages();
  for (int i = 0; i < pages; ++i) {
    TRY_ASSIGN(std::string page, page_text(i));
    out += page;
  }
  return out;
}

Result<Pixmap> PdfDocument::render_page(int index, uint32_t width, uint32_t height,
                                        PixelFormat format) const {
  if (width == 0 || height == 0 || width > 30000 || height > 30000)
    return AppError::invalid("the requested page image size is out of range");
  TRY_ASSIGN(auto page, open_page(*impl_->doc, index));
  PageSize size = oriented_size(*page);
  if (!(size.width > 0) || !(size.height > 0)) return AppError::invalid("the page has no size");

  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_argb32);
  renderer.set_paper_color(0xffffffff);
  double xres = width * 72.0 / size.width;
  double yres = height * 72.0 / size.height;
  // Asking for exactly the pixel box keeps the size what the caller computed,
  // whatever poppler's rounding of the page at this resolution.
  poppler::image img =
      renderer.render_page(page.get(), xres, yres, 0, 0, static_cast<int>(width), static_cast<int>(height));
  if (!img.is_valid() || img.width() <= 0 || img.height() <= 0)
    return AppError::invalid("the page cannot be rendered");

  Pixmap out;
  out.width = static_cast<uint32_t>(img.width());
  out.height = static_cast<uint32_t>(img.height());
  out.format = format;
  int n = channels(format);
  out.stride = out.width * static_cast<uint32_t>(n);
  out.pixels.resize(static_cast<size_t>(out.stride) * out.height);
  const char* src = img.const_data();
  for (uint32_t y = 0; y < out.height; ++y) {
    // argb32 is a native-endian 32-bit word per pixel: bytes B, G, R, A here.
    const auto* row = reinterpret_cast<const uint8_t*>(src + static_cast<size_t>(y) * img.bytes_per_row());
    uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * out.stride;
    for (uint32_t x = 0; x < out.width; ++x) {
      uint8_t b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2], a = row[4 * x + 3];
      switch (format) {
        case PixelFormat::Rgba8:
          dst[0] = r, dst[1] = g, dst[2] = b, dst[3] = a;
          break;
        case PixelFormat::Rgb8:
          dst[0] = r, dst[1] = g, dst[2] = b;
          break;
        case PixelFormat::Gray8:
          dst[0] = static_cast<uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
          break;
      }
      dst += n;
    }
  }
  return out;
}

PixelSize fit_longer_side(PageSize page, uint32_t longer_side) {
  auto scaled = [&](double side, double longer) {
    double v = std::floor(side * longer_side / longer);
    return static_cast<uint32_t>(std::clamp(v, 1.0, static_cast<double>(longer_side)));
  };
  if (page.width >= page.height) return {longer_side, scaled(page.height, page.width)};
  return {scaled(page.width, page.height), longer_side};
}

}  // namespace tarnel::platform
