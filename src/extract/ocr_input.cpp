// Decoding for OCR (leptonica, libheif), orientation and scaling, and the
// page loop of scanned PDFs.
#include "extract/ocr_input.h"

#include <leptonica/allheaders.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "extract/photo_metadata.h"

namespace tarnel::extract {

namespace {

struct PixDeleter {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

void quiet_leptonica() {
  static std::once_flag once;
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

bool is_heif(const std::string& bytes) {
  if (bytes.size() < 12 || bytes.compare(4, 4, "ftyp") != 0) return false;
  std::string_view brand = std::string_view(bytes).substr(8, 4);
  for (std::string_view b : {"mif1", "msf1", "heic", "heim", "heix", "hevc", "heis", "hevx"})
    if (brand == b) return true;
  return false;
}

// The primary image of a HEIF file as 8-bit grey; libheif applies the file's
// own rotation and mirroring.
PixPtr decode_heif(const std::string& bytes) {
  heif_context* ctx = heif_context_alloc();
  if (!ctx) return nullptr;
  std::unique_ptr<heif_context, void (*)(heif_context*)> ctx_owner(ctx, heif_context_free);
  if (heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code !=
      heif_error_Ok)
    return nullptr;
  heif_image_handle* handle = nullptr;
  if (heif_context_get_primary_image_handle(ctx, &handle).code != heif_error_Ok) return nullptr;
  std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle_owner(
      handle, heif_image_handle_release);
  // libheif converts to interleaved RGB in every version; not every version
  // converts to monochrome, so the grey is made here.
  heif_image* img = nullptr;
  if (heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
      heif_error_Ok)
    return nullptr;
  std::unique_ptr<heif_image, void (*)(const heif_image*)> img_owner(img, heif_image_release);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
  int w = heif_image_get_width(img, heif_channel_interleaved),
      h = heif_image_get_height(img, heif_channel_interleaved);
  if (!plane || w <= 0 || h <= 0) return nullptr;
  PixPtr pix(pixCreate(w, h, 8));
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < h; ++y) {
    l_uint32* line = data + y * wpl;
    const uint8_t* src = plane + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = src + 3 * x;
      SET_DATA_BYTE(line, x, (p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000);
    }
  }
  return pix;
}

PixPtr apply_orientation(PixPtr pix, int orientation) {
  PIX* p = pix.get();
  PIX* out = nullptr;
  switch (orientation) {
    case 2:
      out = pixFlipLR(nullptr, p);
      break;
    case 3:
      out = pixRotateOrth(p, 2);
      break;
    case 4:
      out = pixFlipTB(nullptr, p);
      break;
    case 5: {
      PixPtr flipped(pixFlipLR(nullptr, p));
      out = flipped ? pixRotateOrth(flipped.get(), 3) : nullptr;
      break;
    }
    case 6:
      out = pixRotateOrth(p, 1);
      break;
    case 7: {
      PixPtr flipped(pixFlipLR(nullptr, p));
      out = flipped ? pixRotateOrth(flipped.get(), 1) : nullptr;
      break;
    }
    case 8:
      out = pixRotateOrth(p, 3);
      break;
    default:
      return pix;
  }
  return PixPtr(out);
}

platform::Pixmap to_pixmap(PIX* pix) {
  platform::Pixmap out;
  out.width = static_cast<uint32_t>(pixGetWidth(pix));
  out.height = static_cast<uint32_t>(pixGetHeight(pix));
  out.format = platform::PixelFormat::Gray8;
  out.stride = out.width;
  out.pixels.resize(size_t(out.width) * out.height);
  l_uint32* data = pixGetData(pix);
  int wpl = pixGetWpl(pix);
  for (uint32_t y = 0; y < out.height; ++y) {
    l_uint32* line = data + y * wpl;
    uint8_t* dst = out.pixels.data() + size_t(y) * out.width;
    for (uint32_t x = 0; x < out.width; ++x) dst[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
  }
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
  quiet_leptonica();
  PixPtr pix;
  int orientation = 1;
  if (is_heif(bytes)) {
    pix = decode_heif(bytes);
  } else {
    pix.reset(pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size()));
    orientation = exif_orientation(bytes);
  }
  if (!pix)
    return OcrInputFailure{"OCR failed: the image could not be decoded (unknown format or damaged data)"};

  PixPtr gray(pixConvertTo8(pix.get(), 0));
  if (!gray) return OcrInputFailure{"OCR failed: the image's pixel format is not supported"};
  pix.reset();
  auto w = static_cast<uint32_t>(pixGetWidth(gray.get())),
       h = static_cast<uint32_t>(pixGetHeight(gray.get()));
  auto size = ocr_scaled_size(w, h, platform::OCR_MAX_DIMENSION);
  if (size.width != w || size.height != h) {
    if (size.width == 0 || size.height == 0)
      return OcrInputFailure{"OCR failed: the image is too narrow to read"};
    gray.reset(
        pixScaleToSize(gray.get(), static_cast<l_int32>(size.width), static_cast<l_int32>(size.height)));
    if (!gray) return OcrInputFailure{"OCR failed: the image could not be scaled"};
  }
  // Upright in both branches: a rotated photo must not be read sideways.
  gray = apply_orientation(std::move(gray), orientation);
  if (!gray) return OcrInputFailure{"OCR failed: the image could not be turned upright"};
  return to_pixmap(gray.get());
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
