// Image decoding: the format is taken from the file's signature (else its
// extension) and handed to libjpeg, libpng, libwebp, libtiff or gdk-pixbuf
// (GIF, BMP); whatever they cannot read is tried with libheif, which is
// opened on that first use (platform/loaded_library.h). Each decoder
// reads the image size from the header first and refuses an image over the
// limits before allocating its pixels, then the EXIF orientation is undone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "platform/file_read.h"
#include "platform/imaging.h"
#include "platform/jpeg_error.h"
#include "platform/loaded_library.h"
#include "platform/os_error.h"
#include "platform/tiff_memory.h"

namespace tarnel::platform {
namespace {

enum class Format { Unknown, Jpeg, Png, Webp, Tiff, Gif, Bmp };

Format sniff(std::span<const uint8_t> b) {
  auto starts = [&](const char* sig, size_t n, size_t at = 0) {
    return b.size() >= at + n && std::memcmp(b.data() + at, sig, n) == 0;
  };
  if (starts("\xFF\xD8\xFF", 3)) return Format::Jpeg;
  if (starts("\x89PNG\r\n\x1A\n", 8)) return Format::Png;
  if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return Format::Webp;
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return Format::Tiff;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return Format::Gif;
  if (starts("BM", 2)) return Format::Bmp;
  return Format::Unknown;
}

Format from_extension(std::string_view ext) {
  std::string e(ext);
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (e == "jpg" || e == "jpeg" || e == "jpe" || e == "jfif") return Format::Jpeg;
  if (e == "png") return Format::Png;
  if (e == "webp") return Format::Webp;
  if (e == "tif" || e == "tiff") return Format::Tiff;
  if (e == "gif") return Format::Gif;
  if (e == "bmp" || e == "dib") return Format::Bmp;
  return Format::Unknown;
}

AppError unreadable(std::string reason) {
  return AppError::invalid(std::move(reason));
}

// libheif's refusal: a file it finds invalid (cut short, broken) is
// damaged; any other (a format it lacks, a missing plug-in) is not.
AppError heif_refusal(const heif_error& err) {
  AppError error = unreadable(err.message ? err.message : "");
  if (err.code == heif_error_Invalid_input) return std::move(error).with_cause(AppError::Cause::Damaged);
  return error;
}

// The size check every decoder makes from the header, before it allocates.
Result<void> check_size(uint64_t w, uint64_t h, uint64_t pixel_bytes, const DecodeLimits& lim) {
  if (w == 0 || h == 0) return unreadable("the image has no pixels");
  if (w > UINT32_MAX || h > UINT32_MAX || w * h > lim.max_pixels)
    return AppError::invalid(std::string(kImageTooLarge)).with_cause(AppError::Cause::ImageTooLarge);
  if (w * h * pixel_bytes > lim.max_pixel_bytes)
    return unreadable("the image needs more memory than allowed");
  return {};
}

// ---- JPEG ----

// libjpeg only warns where the data ends early or is damaged, and goes on
// with grey in place of what is missing; those warnings end the decoding
// as its errors do. Running out of bytes is itself no damage: the decoder
// reads ahead of what it needs, and some encoders (and uploads cut just
// short of the end) leave out the two-byte end marker after the last row.
// Rows are missing only when the entropy decoder then needs bits that are
// not there (JWRN_HIT_MARKER) or a restart marker is not found; whether a
// multi-scan image got all its scans is judged once they are read. Other
// warnings (stray bytes between markers, which many cameras write) and the
// trace messages stay silent.
struct JpegDecodeError {
  JpegError base;  // first, so libjpeg's pointer to it is one to this too
  bool data_ended = false;
};

[[noreturn]] void jpeg_damaged(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message, "%s", kImageDamaged.data());
  longjmp(err->jump, 1);
}

void jpeg_stop_on_damage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
      reinterpret_cast<JpegDecodeError*>(cinfo->err)->data_ended = true;
      return;
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
      jpeg_damaged(cinfo);
    default:
      return;
  }
}

// Whether an image whose data ended before its end marker still got every
// scan. A progressive image is whole once each coefficient of each component
// has been refined to its last bit (libjpeg keeps, per coefficient, the bit
// the scans have reached: 0 when done, -1 when no scan brought it); a
// sequential one in several scans, one per component, cannot tell which
// scans came, so it is taken as cut.
bool jpeg_scans_whole(const jpeg_decompress_struct& cinfo) {
  if (cinfo.progressive_mode) {
    for (int c = 0; c < cinfo.num_components; ++c)
      for (int k = 0; k < DCTSIZE2; ++k)
        if (cinfo.coef_bits[c][k] != 0) return false;
    return true;
  }
  return cinfo.comps_in_scan == cinfo.num_components;
}

// Everything that longjmp may cross is plain C data owned by the caller.
struct JpegOut {
  uint32_t w = 0, h = 0;
  uint32_t full_w = 0, full_h = 0;
  int channels = 0;
  bool cmyk = false, inverted = false;
  int orientation = 0;
  std::string error;
};

// Returns false with out.error set on failure; `pixels` is sized by `alloc`.
bool jpeg_decode(std::span<const uint8_t> bytes, const DecodeLimits& lim, std::vector<uint8_t>& pixels,
                 JpegOut& out, AppError& size_error, bool& size_refused) {
  jpeg_decompress_struct cinfo;
  JpegDecodeError damage;
  JpegError& err = damage.base;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_stop_on_damage;
  err.message[0] = 0;
  if (setjmp(err.jump)) {
    out.error = err.message;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // libjpeg's own buffers (the whole coefficient image of a progressive
  // file) stay within the limit too; without a backing store it refuses more.
  cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(lim.max_pixel_bytes, LONG_MAX));
  jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      out.orientation = exif_orientation({m->data, m->data_length});
      break;
    }
  }
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    out.channels = 1;
  } else if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    cinfo.out_color_space = JCS_CMYK;
    out.channels = 4;
    out.cmyk = true;
    out.inverted = cinfo.saw_Adobe_marker;
  } else {
    cinfo.out_color_space = JCS_RGB;
    out.channels = 3;
  }
  // The pixel limit holds for the image as stored, whatever scale it is
  // decoded at.
  if (auto ok = check_size(cinfo.image_width, cinfo.image_height, 1, lim); !ok) {
    size_error = ok.error();
    size_refused = true;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const uint32_t longer = std::max(cinfo.image_width, cinfo.image_height);
  if (lim.fit_box && longer > lim.fit_box) {
    // Decode at the smallest scale M/8 that still covers the fitted size:
    // the IDCT does most of the shrinking at a fraction of the cost.
    const double ratio =
        std::min(double(lim.fit_box) / cinfo.image_width, double(lim.fit_box) / cinfo.image_height);
    const double tw = std::max(1.0, std::round(cinfo.image_width * ratio));
    const double th = std::max(1.0, std::round(cinfo.image_height * ratio));
    for (unsigned m = 1; m <= 8; ++m) {
      const double sw = std::ceil(double(cinfo.image_width) * m / 8),
                   sh = std::ceil(double(cinfo.image_height) * m / 8);
      if (sw >= tw && sh >= th) {
        cinfo.scale_num = m;
        cinfo.scale_denom = 8;
        break;
      }
    }
  }
  jpeg_calc_output_dimensions(&cinfo);
  out.full_w = cinfo.image_width;
  out.full_h = cinfo.image_height;
  out.w = cinfo.output_width;
  out.h = cinfo.output_height;
  // CMYK is turned into RGB in place afterwards, so 4 bytes a pixel it needs.
  if (auto ok = check_size(out.w, out.h, out.channels, lim); !ok) {
    size_error = ok.error();
    size_refused = true;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  pixels.resize(size_t(out.w) * out.h * out.channels);
  // A multi-scan image is read whole here: what it lacks is known now.
  jpeg_start_decompress(&cinfo);
  if (damage.data_ended && !jpeg_scans_whole(cinfo)) jpeg_damaged(reinterpret_cast<j_common_ptr>(&cinfo));
  const size_t stride = size_t(out.w) * out.channels;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + size_t(cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // A sequential image's last scan ends at its last row; a second one
  // that the data ended before (a component of its own) is missing.
  if (damage.data_ended && !jpeg_scans_whole(cinfo)) jpeg_damaged(reinterpret_cast<j_common_ptr>(&cinfo));
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

Result<DecodedImage> decode_jpeg(std::span<const uint8_t> bytes, const DecodeLimits& lim) {
  std::vector<uint8_t> pixels;
  JpegOut out;
  AppError size_error = AppError::invalid({});
  bool size_refused = false;
  if (!jpeg_decode(bytes, lim, pixels, out, size_error, size_refused)) {
    if (size_refused) return size_error;
    return unreadable(out.error);
  }
  DecodedImage img;
  img.width = out.w;
  img.height = out.h;
  if (out.w != out.full_w || out.h != out.full_h) {
    img.full_width = out.full_w;
    img.full_height = out.full_h;
  }
  img.channels = uint8_t(out.channels);
  if (out.cmyk) {
    // Adobe writes CMYK inverted (0 = full ink); the plain form is 255 = full.
    const size_t n = size_t(out.w) * out.h;
    for (size_t i = 0; i < n; ++i) {
      uint8_t* p = pixels.data() + i * 4;
      uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
      if (!out.inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      pixels[i * 3 + 0] = uint8_t(c * k / 255);
      pixels[i * 3 + 1] = uint8_t(m * k / 255);
      pixels[i * 3 + 2] = uint8_t(y * k / 255);
    }
    pixels.resize(n * 3);
    img.channels = 3;
  }
  img.pixels = std::move(pixels);
  return apply_orientation(std::move(img), out.orientation);
}

// ---- PNG ----

struct PngReader {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
  char message[256] = {0};
};

void png_read_mem(png_structp png, png_bytep data, png_size_t length) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  if (length > r->bytes.size() - r->pos) png_error(png, kImageDamaged.data());
  std::memcpy(data, r->bytes.data() + r->pos, length);
  r->pos += length;
}

void png_fail(png_structp png, png_const_charp msg) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", msg);
  png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

struct PngOut {
  uint32_t w = 0, h = 0;
  int channels = 0, depth = 0;
  int orientation = 0;
  bool image_done = false;
};

bool png_decode(PngReader& reader, const DecodeLimits& lim, std::vector<uint8_t>& pixels,
                std::vector<png_bytep>& rows, PngOut& out, AppError& size_error, bool& size_refused) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, png_fail, png_quiet);
  if (!png) {
    std::snprintf(reader.message, sizeof reader.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(reader.message, sizeof reader.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    // Damage after the pixels (a bad CRC in a trailing chunk) loses nothing.
    return out.image_done;
  }
  png_set_read_fn(png, &reader, png_read_mem);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  png_uint_32 w, h;
  int depth, color, interlace;
  png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS);
  if (trns) png_set_tRNS_to_alpha(png);
  if (depth == 16) {
    // A 16-bit image too large for the memory limit is read at 8 bits a
    // sample when that fits, as a decoder of last resort would deliver it.
    int ch = (color & PNG_COLOR_MASK_COLOR) ? 3 : 1;
    if ((color & PNG_COLOR_MASK_ALPHA) || trns) ++ch;
    if (uint64_t(w) * h * ch * 2 > lim.max_pixel_bytes) {
      png_set_strip_16(png);
    } else {
      png_set_swap(png);  // PNG stores big-endian samples
    }
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.w = w;
  out.h = h;
  out.channels = png_get_channels(png, info);
  out.depth = png_get_bit_depth(png, info);
  png_uint_32 exif_len = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &exif_len, &exif) && exif)
    out.orientation = exif_orientation({exif, exif_len});
  if (auto ok = check_size(w, h, uint64_t(out.channels) * (out.depth / 8), lim); !ok) {
    size_error = ok.error();
    size_refused = true;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const size_t stride = png_get_rowbytes(png, info);
  pixels.resize(stride * h);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + y * stride;
  png_read_image(png, rows.data());
  out.image_done = true;
  png_read_end(png, info);
  if (out.orientation == 0 && png_get_eXIf_1(png, info, &exif_len, &exif) && exif)
    out.orientation = exif_orientation({exif, exif_len});
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Result<DecodedImage> decode_png(std::span<const uint8_t> bytes, const DecodeLimits& lim) {
  PngReader reader{bytes, 0, {0}};
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  PngOut out;
  AppError size_error = AppError::invalid({});
  bool size_refused = false;
  if (!png_decode(reader, lim, pixels, rows, out, size_error, size_refused)) {
    if (size_refused) return size_error;
    return unreadable(reader.message);
  }
  DecodedImage img;
  img.width = out.w;
  img.height = out.h;
  img.channels = uint8_t(out.channels);
  img.sample = out.depth == 16 ? SampleType::U16 : SampleType::U8;
  img.pixels = std::move(pixels);
  return apply_orientation(std::move(img), out.orientation);
}

// ---- WebP ----

// The EXIF chunk of an extended WebP file, found by walking its RIFF chunks.
int webp_orientation(std::span<const uint8_t> b) {
  size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const uint32_t len = b[pos + 4] | b[pos + 5] << 8 | b[pos + 6] << 16 | uint32_t(b[pos + 7]) << 24;
    if (len > b.size() - pos - 8) return 0;
    if (std::memcmp(b.data() + pos, "EXIF", 4) == 0) return exif_orientation(b.subspan(pos + 8, len));
    pos += 8 + len + (len & 1);
  }
  return 0;
}

Result<DecodedImage> decode_webp(std::span<const uint8_t> bytes, const DecodeLimits& lim) {
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK)
    return unreadable("the WebP data is damaged");
  if (f.has_animation) return unreadable("animated WebP images are not supported");
  DecodedImage img;
  img.channels = f.has_alpha ? 4 : 3;
  TRY(check_size(uint64_t(f.width), uint64_t(f.height), img.channels, lim));
  img.width = uint32_t(f.width);
  img.height = uint32_t(f.height);
  img.pixels.resize(size_t(img.width) * img.height * img.channels);
  const int stride = int(img.width * img.channels);
  const uint8_t* ok =
      f.has_alpha
          ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(), stride)
          : WebPDecodeRGBInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(), stride);
  if (!ok) return unreadable("the WebP data is damaged");
  return apply_orientation(std::move(img), webp_orientation(bytes));
}

// ---- TIFF ----

Result<DecodedImage> decode_tiff(std::span<const uint8_t> bytes, const DecodeLimits& lim) {
  TiffMemory mem;
  mem.input = bytes;
  TIFF* tif = open_tiff_memory(mem, "rm");
  if (!tif) return unreadable(mem.error.empty() ? "the TIFF data is damaged" : mem.error);
  struct Closer {
    TIFF* t;
    ~Closer() { TIFFClose(t); }
  } closer{tif};
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  uint16_t bits = 0, spp = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  const bool plain_alpha =
      extra_count == 0 || (extra_count == 1 && extra && extra[0] == EXTRASAMPLE_UNASSALPHA);
  // Striped 8- or 16-bit grey and RGB, with or without a plain alpha, are
  // read as stored, which keeps their depth and their colour under alpha
  // (libtiff's RGBA reader multiplies the colour by the alpha).
  // (Too large for the memory limit as stored, a 16-bit image may still be
  // read at 8 bits by the RGBA reader below.)
  if (!TIFFIsTiled(tif) && (bits == 8 || bits == 16) && format == SAMPLEFORMAT_UINT &&
      planar == PLANARCONFIG_CONTIG && plain_alpha &&
      uint64_t(w) * h * spp * (bits / 8) <= lim.max_pixel_bytes &&
      ((photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2)) ||
       (photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4)))) {
    const uint64_t pixel_bytes = uint64_t(spp) * (bits / 8);
    TRY(check_size(w, h, pixel_bytes, lim));
    const tmsize_t line = TIFFScanlineSize(tif);
    if (line <= 0 || uint64_t(line) != w * pixel_bytes) return unreadable("the TIFF data is damaged");
    DecodedImage img;
    img.width = w;
    img.height = h;
    img.channels = uint8_t(spp);
    img.sample = bits == 16 ? SampleType::U16 : SampleType::U8;
    img.pixels.resize(size_t(line) * h);
    for (uint32_t y = 0; y < h; ++y)
      if (TIFFReadScanline(tif, img.pixels.data() + size_t(y) * line, y, 0) < 0)
        return unreadable(mem.error.empty() ? "the TIFF data is damaged" : mem.error);
    return apply_orientation(std::move(img), orientation);
  }
  // Anything else (palettes, CMYK, YCbCr, tiles, odd depths) goes through
  // libtiff's RGBA reader, which always fills 4 bytes a pixel.
  TRY(check_size(w, h, 4, lim));
  char emsg[1024] = {0};
  TIFFRGBAImage rgba;
  // Stop on a strip or tile that cannot be read: going on leaves its part
  // of the raster empty.
  if (!TIFFRGBAImageOK(tif, emsg) || !TIFFRGBAImageBegin(&rgba, tif, 1, emsg))
    return unreadable(emsg[0] ? emsg : "the TIFF data is damaged");
  // Ask for the rows as stored: the orientation is undone below, once, the
  // same way for every format.
  rgba.req_orientation = rgba.orientation;
  std::vector<uint32_t> raster(size_t(w) * h);
  const int got = TIFFRGBAImageGet(&rgba, raster.data(), w, h);
  const bool alpha = rgba.alpha != 0;
  const bool premultiplied = alpha;  // the reader hands out associated alpha
  TIFFRGBAImageEnd(&rgba);
  if (!got) return unreadable(mem.error.empty() ? "the TIFF data is damaged" : mem.error);
  DecodedImage img;
  img.width = w;
  img.height = h;
  img.channels = alpha ? 4 : 3;
  img.pixels.resize(raster.size() * img.channels);
  for (size_t i = 0; i < raster.size(); ++i) {
    uint8_t* d = img.pixels.data() + i * img.channels;
    uint32_t r = TIFFGetR(raster[i]), g = TIFFGetG(raster[i]), b = TIFFGetB(raster[i]),
             a = TIFFGetA(raster[i]);
    if (premultiplied && a != 0 && a != 255) {
      r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
      g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
      b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
    }
    d[0] = uint8_t(r);
    d[1] = uint8_t(g);
    d[2] = uint8_t(b);
    if (alpha) d[3] = uint8_t(a);
  }
  return apply_orientation(std::move(img), orientation);
}

// ---- GIF and BMP (gdk-pixbuf) ----

// The size a GIF's logical screen or a BMP's header announces, 0 × 0 when the
// header is cut short.
std::pair<uint64_t, uint64_t> announced_size(std::span<const uint8_t> b, Format format) {
  auto u16 = [&](size_t at) { return uint64_t(b[at] | b[at + 1] << 8); };
  auto i32 = [&](size_t at) {
    return int32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
  };
  if (format == Format::Gif) {
    if (b.size() < 10) return {0, 0};
    return {u16(6), u16(8)};
  }
  if (b.size() < 26) return {0, 0};
  // The OS/2 header of 12 bytes keeps 16-bit sizes; every later one 32-bit,
  // the height negative for rows stored top down.
  if (i32(14) == 12) return {u16(18), u16(20)};
  return {uint64_t(std::abs(int64_t(i32(18)))), uint64_t(std::abs(int64_t(i32(22))))};
}

// Whether the runs of an RLE8 or RLE4 image, from `at`, end before its last
// row: the file ends before the end-of-image mark with rows still to come.
// An encoder may end the image early on purpose (the mark itself), leaving
// the rest blank; a cut download ends with no mark at all.
bool rle_cut(std::span<const uint8_t> b, uint64_t at, uint64_t h, bool four_bit) {
  // Only the rows count here: a row's width is the loader's to hold.
  uint64_t y = 0;
  while (y < h) {
    if (at + 2 > b.size()) return true;
    const uint8_t count = b[at], value = b[at + 1];
    at += 2;
    if (count > 0) continue;  // a run of one value
    switch (value) {
      case 0:  // end of row
        ++y;
        break;
      case 1:  // end of image
        return false;
      case 2:  // move right and down
        if (at + 2 > b.size()) return true;
        y += b[at + 1];
        at += 2;
        break;
      default: {  // `value` pixels as they are, padded to two bytes
        const uint64_t bytes = four_bit ? (uint64_t(value) + 1) / 2 : value;
        at += (bytes + 1) / 2 * 2;
        if (at > b.size()) return true;
      }
    }
  }
  return false;
}

// Whether a BMP ends before its last row of pixels: gdk-pixbuf's loader
// would fill the rows a cut file lacks. Uncompressed rows are 4-byte
// aligned; run-length rows are read to where their runs end, whatever
// length the header states (many writers leave it 0).
bool bmp_cut(std::span<const uint8_t> b) {
  if (b.size() < 26) return false;  // the loader refuses what has no header
  auto u16 = [&](size_t at) { return uint64_t(b[at] | b[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const auto [w, h] = announced_size(b, Format::Bmp);
  const uint64_t pixels_at = u32(10);
  uint64_t bits = 0, compression = 0, stored = 0;
  if (u32(14) == 12) {
    bits = u16(24);
  } else if (b.size() >= 38) {
    bits = u16(28);
    compression = u32(30);
    stored = u32(34);
  } else {
    return true;  // the header itself is cut
  }
  if (compression == 1 || compression == 2) return rle_cut(b, pixels_at, h, compression == 2);
  // No compression, or bit fields over uncompressed rows.
  const bool rows = compression == 0 || compression == 3 || compression == 6;
  const uint64_t need = rows ? (w * bits + 31) / 32 * 4 * h : stored;
  return pixels_at + need > b.size();
}

// gdk-pixbuf's GIF and BMP loaders, asked for by name so that no other
// loader (SVG, ICO, ...) ever sees the bytes. They keep what leptonica
// dropped: a GIF's transparent colour, a BMP's alpha channel and the bit
// fields of 16- and 32-bit BMPs. A GIF gives its first frame.
Result<DecodedImage> decode_pixbuf(std::span<const uint8_t> bytes, Format format, const DecodeLimits& lim) {
  const auto [w, h] = announced_size(bytes, format);
  // The loaders fill 4 bytes a pixel whenever the image has transparency.
  TRY(check_size(w, h, 4, lim));
  if (format == Format::Bmp && bmp_cut(bytes)) return unreadable(std::string(kImageDamaged));
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(format == Format::Gif ? "gif" : "bmp", &error);
  auto failure = [&](const char* fallback) {
    std::string reason = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return unreadable(reason);
  };
  if (!loader) return failure("no GIF or BMP decoder is installed");
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  // Closing is needed even after a failed write; its own error then adds nothing.
  ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pixbuf) {
    g_object_unref(loader);
    return failure("the image data is damaged");
  }
  DecodedImage img;
  img.width = uint32_t(std::max(0, gdk_pixbuf_get_width(pixbuf)));
  img.height = uint32_t(std::max(0, gdk_pixbuf_get_height(pixbuf)));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (auto fits = check_size(img.width, img.height, 4, lim); !fits) {
    g_object_unref(loader);
    return fits.error();
  }
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) {
    g_object_unref(loader);
    return unreadable("the image data is damaged");
  }
  img.channels = uint8_t(channels);
  const size_t row = size_t(img.width) * channels;
  const size_t stride = size_t(gdk_pixbuf_get_rowstride(pixbuf));
  const uint8_t* pixels = gdk_pixbuf_read_pixels(pixbuf);
  img.pixels.resize(row * img.height);
  for (uint32_t y = 0; y < img.height; ++y)
    std::memcpy(img.pixels.data() + row * y, pixels + stride * y, row);
  g_object_unref(loader);  // owns the pixbuf
  return img;
}

// ---- HEIF (libheif), also the decoder of last resort ----

// libheif's functions, taken from the library when the first image reaches
// it. Loaded with the program, libheif and its four codec libraries made up
// most of every reader's start, and the HEVC decoder's set-up ran for a PDF
// too; a reader that sees no HEIF or AVIF image now never loads them.
#define TARNEL_HEIF_FUNCTIONS(X)                      \
  X(heif_context_alloc)                               \
  X(heif_context_free)                                \
  X(heif_context_read_from_memory_without_copy)       \
  X(heif_context_get_primary_image_handle)            \
  X(heif_image_handle_release)                        \
  X(heif_image_handle_has_alpha_channel)              \
  X(heif_image_handle_get_width)                      \
  X(heif_image_handle_get_height)                     \
  X(heif_image_handle_get_list_of_metadata_block_IDs) \
  X(heif_image_handle_get_metadata_size)              \
  X(heif_image_handle_get_metadata)                   \
  X(heif_decode_image)                                \
  X(heif_image_release)                               \
  X(heif_image_get_width)                             \
  X(heif_image_get_height)                            \
  X(heif_image_get_plane_readonly)

TARNEL_LIBRARY_TABLE(Heif, TARNEL_HEIF_FUNCTIONS);

// A library that is missing or cannot be loaded makes every HEIF image
// unreadable, with the linker's reason; it is not tried again in the run.
Result<const Heif*> heif_library() {
  static const Result<Heif> loaded = Heif::load(TARNEL_HEIF_SONAME);
  if (!loaded) return unreadable(loaded.error().message());
  return &*loaded;
}

// A HEIF file's primary image, and what libheif made for it, released with
// this.
struct HeifPrimary {
  const Heif* heif;
  heif_context* ctx = nullptr;
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;

  explicit HeifPrimary(const Heif* library) : heif(library) {}
  HeifPrimary(const HeifPrimary&) = delete;
  HeifPrimary& operator=(const HeifPrimary&) = delete;
  ~HeifPrimary() {
    if (image) heif->heif_image_release(image);
    if (handle) heif->heif_image_handle_release(handle);
    if (ctx) heif->heif_context_free(ctx);
  }

  // libheif's reason when `bytes` hold no image it can find.
  Result<void> open(std::span<const uint8_t> bytes) {
    ctx = heif->heif_context_alloc();
    if (!ctx) return unreadable("out of memory");
    heif_error err =
        heif->heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr);
    if (err.code == heif_error_Ok) err = heif->heif_context_get_primary_image_handle(ctx, &handle);
    if (err.code != heif_error_Ok) return heif_refusal(err);
    return {};
  }
};

Result<DecodedImage> decode_heif(std::span<const uint8_t> bytes, const DecodeLimits& lim) {
  TRY_ASSIGN(const Heif* heif, heif_library());
  HeifPrimary g(heif);
  TRY(g.open(bytes));
  const bool alpha = heif->heif_image_handle_has_alpha_channel(g.handle);
  const int channels = alpha ? 4 : 3;
  TRY(check_size(uint64_t(std::max(0, heif->heif_image_handle_get_width(g.handle))),
                 uint64_t(std::max(0, heif->heif_image_handle_get_height(g.handle))), channels, lim));
  heif_error err =
      heif->heif_decode_image(g.handle, &g.image, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
  if (err.code != heif_error_Ok) return heif_refusal(err);
  const int w = heif->heif_image_get_width(g.image, heif_channel_interleaved);
  const int h = heif->heif_image_get_height(g.image, heif_channel_interleaved);
  TRY(check_size(uint64_t(std::max(0, w)), uint64_t(std::max(0, h)), channels, lim));
  int stride = 0;
  const uint8_t* plane = heif->heif_image_get_plane_readonly(g.image, heif_channel_interleaved, &stride);
  if (!plane) return unreadable("the HEIF image has no pixels");
  DecodedImage img;
  img.width = uint32_t(w);
  img.height = uint32_t(h);
  img.channels = uint8_t(channels);
  const size_t row = size_t(w) * channels;
  img.pixels.resize(row * h);
  for (int y = 0; y < h; ++y) std::memcpy(img.pixels.data() + row * y, plane + size_t(stride) * y, row);
  return img;
}

}  // namespace

std::optional<std::vector<uint8_t>> heif_exif_block(std::span<const uint8_t> bytes) {
  auto library = heif_library();
  if (!library) return std::nullopt;
  const Heif* heif = *library;
  HeifPrimary g(heif);
  if (!g.open(bytes)) return std::nullopt;
  heif_item_id id = 0;
  if (heif->heif_image_handle_get_list_of_metadata_block_IDs(g.handle, "Exif", &id, 1) != 1)
    return std::nullopt;
  const size_t size = heif->heif_image_handle_get_metadata_size(g.handle, id);
  if (size < 4 || size > bytes.size()) return std::nullopt;
  std::vector<uint8_t> block(size);
  if (heif->heif_image_handle_get_metadata(g.handle, id, block.data()).code != heif_error_Ok)
    return std::nullopt;
  // The item starts with the big-endian offset of the TIFF header after it.
  const uint64_t skip =
      4 + (uint64_t(block[0]) << 24 | uint64_t(block[1]) << 16 | uint64_t(block[2]) << 8 | block[3]);
  if (skip >= block.size()) return std::nullopt;
  block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(skip));
  return block;
}

Result<DecodedImage> decode_image(std::span<const uint8_t> bytes, std::string_view extension,
                                  const DecodeLimits& limits) {
  Format f = sniff(bytes);
  if (f == Format::Unknown) f = from_extension(extension);
  std::optional<AppError> first;
  if (f != Format::Unknown) {
    Result<DecodedImage> r = AppError::invalid({});
    switch (f) {
      case Format::Jpeg:
        r = decode_jpeg(bytes, limits);
        break;
      case Format::Png:
        r = decode_png(bytes, limits);
        break;
      case Format::Webp:
        r = decode_webp(bytes, limits);
        break;
      case Format::Tiff:
        r = decode_tiff(bytes, limits);
        break;
      case Format::Gif:
      case Format::Bmp:
        r = decode_pixbuf(bytes, f, limits);
        break;
      case Format::Unknown:
        break;
    }
    if (r.ok() || r.error().cause() == AppError::Cause::ImageTooLarge) return r;
    first = std::move(r).error();
  }
  auto heif = decode_heif(bytes, limits);
  if (heif.ok() || !first || heif.error().cause() == AppError::Cause::ImageTooLarge) return heif;
  return *first;
}

Result<DecodedImage> decode_image_file(const std::filesystem::path& path, const DecodeLimits& limits) {
  TRY_ASSIGN(auto file, open_for_parsing(path));
  return decode_image_file(file, limits);
}

Result<DecodedImage> decode_image_file(const OpenedFile& file, const DecodeLimits& limits) {
  // One byte more than allowed tells a file over the limit from one at it.
  TRY_ASSIGN(auto data, read_opened(file, limits.max_file_bytes + 1));
  if (data.size() > limits.max_file_bytes) return AppError::invalid("the image file is too large to read");
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  return decode_image({bytes, data.size()}, file.name.extension().string(), limits);
}

}  // namespace tarnel::platform
