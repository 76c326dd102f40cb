// Image encoding into memory buffers: JPEG (libjpeg), PNG (libpng), lossless
// WebP (libwebp) and TIFF (libtiff). Each takes an 8-bit image and reports
// the encoder's own reason when it refuses.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include "platform/imaging.h"
#include "platform/jpeg_error.h"
#include "platform/tiff_memory.h"

namespace tarnel::platform {
namespace {

// Each of the four encoders below runs this first and stops on its error. The exact size match
// matters most: rows are later addressed as pixels.data() + y * stride with no further bounds
// check, so a 10 × 4 RGB image must hold precisely 120 bytes. The size_t cast comes first so that
// the product is not computed in 32 bits.
Result<void> check_8bit(const DecodedImage& img, bool rgb_only) {
  if (img.sample != SampleType::U8 || img.channels < 3 || (rgb_only && img.channels != 3) ||
      img.pixels.size() != size_t(img.width) * img.height * img.channels)
    return AppError::invalid("the encoder takes 8-bit RGB or RGBA pixels");
  return {};
}

// ---- JPEG ----

// C data only across the longjmp; the caller copies the result out.
bool jpeg_encode(const DecodedImage& img, int quality, unsigned char** out, unsigned long* out_size,
                 char* message) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.message[0] = 0;
  // This has to be armed before jpeg_create_compress, because that call can already end in
  // error_exit. A failure in a later libjpeg call lands here a second time, with the reason in
  // err.message.
  if (setjmp(err.jump)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With *out null, libjpeg allocates the buffer itself and grows it as needed. The finished
  // pointer and size are stored when jpeg_finish_compress runs, so the caller copies the bytes
  // only after true.
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = img.width;
  cinfo.image_height = img.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set before this call. They also overwrite
  // quality and sampling, so those are set after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // No chroma subsampling: every component 1 × 1.
  for (int i = 0; i < cinfo.num_components; ++i) {
    // For RGB input the defaults store YCbCr with luma at 2 × 2, which halves the chroma in both
    // directions; equal factors keep it at full resolution. The factors are read by
    // jpeg_start_compress, so they must be in place before it.
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  cinfo.write_JFIF_header = TRUE;
  // Unit 0 makes the two densities a plain ratio: 1 to 1 means square pixels with no stated
  // resolution.
  cinfo.density_unit = 0;
  cinfo.X_density = 1;
  cinfo.Y_density = 1;
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = size_t(img.width) * 3;
  // jpeg_write_scanlines advances next_scanline itself, so it serves as both the loop counter and
  // the row index.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(img.pixels.data() + size_t(cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// ---- PNG ----

struct PngWriter {
  // Borrowed from encode_png, which owns the vector and returns it once libpng is finished.
  std::vector<uint8_t>* out;
  char message[256];
};

// libpng delivers the file in order over many calls, so appending each piece rebuilds the stream.
void png_write_mem(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
  w->out->insert(w->out->end(), data, data + length);
}
// Nothing is buffered here, but the function must exist: given a null flush callback, libpng falls
// back to its stdio one, which would treat the PngWriter as a FILE.
void png_flush_mem(png_structp) {}
// libpng requires that an error handler does not return. The text is copied out first, then the
// jump leads to the setjmp in png_encode.
void png_fail(png_structp png, png_const_charp msg) {
  auto* w = static_cast<PngWriter*>(png_get_error_ptr(png));
  std::snprintf(w->message, sizeof w->message, "%s", msg);
  png_longjmp(png, 1);
}
// Without a warning handler libpng prints its warnings to stderr.
void png_quiet(png_structp, png_const_charp) {}

// The row table belongs to the caller, because a longjmp out of libpng must not skip the
// destructor of a vector created in this function.
bool png_encode(const DecodedImage& img, PngWriter& writer, std::vector<png_const_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, png_fail, png_quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // The jump buffer lives inside the png struct, so it can be armed only once that exists. From
  // here on a libpng error releases both structs and returns false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &writer, png_write_mem, png_flush_mem);
  png_set_IHDR(png, info, img.width, img.height, 8,
               img.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Fast compression, with the filter chosen row by row.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  const size_t stride = size_t(img.width) * img.channels;
  rows.resize(img.height);
  for (uint32_t y = 0; y < img.height; ++y) rows[y] = img.pixels.data() + y * stride;
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<std::vector<uint8_t>> encode_jpeg_rgb(const DecodedImage& rgb, int quality) {
  TRY(check_8bit(rgb, true));
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {0};
  const bool ok = jpeg_encode(rgb, quality, &buf, &size, message);
  std::vector<uint8_t> out;
  if (ok) out.assign(buf, buf + size);
  // The buffer came from libjpeg's malloc, so it is released with free and not delete; out already
  // has its own copy.
  std::free(buf);
  if (!ok) return AppError::invalid(message);
  return out;
}

Result<std::vector<uint8_t>> encode_png(const DecodedImage& image) {
  TRY(check_8bit(image, false));
  std::vector<uint8_t> out;
  PngWriter writer{&out, {0}};
  std::vector<png_const_bytep> rows;
  // An empty message means png_fail did not run, so one of the two create calls returned null.
  if (!png_encode(image, writer, rows))
    return AppError::invalid(writer.message[0] ? writer.message : "out of memory");
  return out;
}

Result<std::vector<uint8_t>> encode_webp_lossless(const DecodedImage& image) {
  TRY(check_8bit(image, false));
  // Checked before the casts to int below, so that width, height and the row stride stay small:
  // 16383 RGBA pixels make 65532 bytes a row.
  if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
    return AppError::invalid("WebP images can be at most 16383 pixels on a side");
  WebPConfig config;
  WebPPicture pic;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&pic)) return AppError::invalid("the WebP encoder failed");
  config.lossless = 1;
  // Keep the colour under fully transparent pixels: lossless means lossless.
  config.exact = 1;
  // This and the dimensions must be set before the import. Otherwise the import would convert to
  // subsampled YUV and lose colour before the lossless coder saw it.
  pic.use_argb = 1;
  pic.width = int(image.width);
  pic.height = int(image.height);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  const int stride = int(image.width * image.channels);
  const int imported = image.channels == 4 ? WebPPictureImportRGBA(&pic, image.pixels.data(), stride)
                                           : WebPPictureImportRGB(&pic, image.pixels.data(), stride);
  // A failed import skips the encoding, and error_code then tells of the import.
  const int ok = imported && WebPEncode(&config, &pic);
  const int code = pic.error_code;
  WebPPictureFree(&pic);
  std::vector<uint8_t> out;
  // The writer owns its memory until WebPMemoryWriterClear frees it, so the copy has to come
  // first.
  if (ok) out.assign(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  if (!ok)
    return AppError::invalid(code == VP8_ENC_ERROR_OUT_OF_MEMORY ? "out of memory"
                                                                 : "the WebP encoder failed");
  return out;
}

Result<std::vector<uint8_t>> encode_tiff(const DecodedImage& image) {
  TRY(check_8bit(image, false));
  std::vector<uint8_t> bytes;
  TiffMemory sink;
  // The file is written into bytes through sink, so both have to outlive tif.
  sink.output = &bytes;
  TIFF* tif = open_tiff_memory(sink, "w");
  if (!tif) return AppError::invalid(sink.error.empty() ? "the TIFF encoder failed" : sink.error);
  const uint16_t spp = image.channels;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // The predictor tag belongs to the LZW codec and is known to libtiff only after the compression
  // tag is set. It stores differences between neighbouring pixels of a channel: 10, 12, 14 becomes
  // 10, 2, 2, which compresses better.
  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (spp == 4) {
    // Declares the fourth sample as alpha that the colours have not been multiplied by.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // The default is worked out from the size of a scanline, so width, samples and bit depth must
  // already be set.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  const size_t stride = size_t(image.width) * spp;
  // libtiff applies the predictor in place, so each row goes through a copy.
  std::vector<uint8_t> row(stride);
  bool ok = true;
  for (uint32_t y = 0; y < image.height && ok; ++y) {
    std::memcpy(row.data(), image.pixels.data() + y * stride, stride);
    ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
  }
  // Written explicitly because TIFFClose returns nothing, so a failure there could not be reported
  // through ok.
  if (ok) ok = TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  if (!ok) return AppError::invalid(sink.error.empty() ? "the TIFF encoder failed" : sink.error);
  return bytes;
}

}  // namespace tarnel::platform
