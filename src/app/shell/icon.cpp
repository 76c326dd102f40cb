/*
 * Decodes the PNG linked into the program into a GdkPixbuf, and turns a pixbuf into the byte
 * layout of a tray icon. The two conversions are independent, and both report failure through
 * their result: a null pointer or a 0 x 0 image with no bytes.
 */
#include "app/shell/icon.h"

#include "app/shell/mark_png.h"

namespace tarnel::app::shell {

std::span<const uint8_t> mark_png() {
  return {kMarkPng, sizeof(kMarkPng)};
}

GObjectPtr<GdkPixbuf> load_mark() {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return nullptr;
  auto png = mark_png();
  GError* error = nullptr;
  // A failed write closes the loader itself, so skipping the close is right; the close is also
  // where a truncated image shows up as an error.
  bool ok = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error) &&
            gdk_pixbuf_loader_close(loader.get(), &error);
  if (!ok) {
    // Called only to free the error; the caller learns no more than null.
    take_gerror(error);
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return nullptr;
  // The loader owns its pixbuf and goes at the end of this function, so the result needs a
  // reference of its own.
  return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

ArgbImage to_argb(GdkPixbuf* icon, int size) {
  GObjectPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR));
  ArgbImage image;
  if (!scaled) return image;
  image.width = gdk_pixbuf_get_width(scaled.get());
  image.height = gdk_pixbuf_get_height(scaled.get());
  const int channels = gdk_pixbuf_get_n_channels(scaled.get());
  const bool alpha = gdk_pixbuf_get_has_alpha(scaled.get());
  const int stride = gdk_pixbuf_get_rowstride(scaled.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(scaled.get());
  image.argb.reserve(static_cast<size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    // Rows may be padded, so each starts at a multiple of the stride, not of width times channels:
    // 22 RGB pixels take 66 bytes, yet the stride may be 68.
    const guchar* row = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < image.width; ++x) {
      const guchar* p = row + x * channels;
      image.argb.push_back(alpha ? p[3] : 0xff);
      image.argb.push_back(p[0]);
      image.argb.push_back(p[1]);
      image.argb.push_back(p[2]);
    }
  }
  return image;
}

}  // namespace tarnel::app::shell
