// The mark as the tray sends it: decoded from the built-in PNG, and turned
// into the IconPixmap layout (ARGB32, network byte order).
#include "app/shell/icon.h"

#include <gtest/gtest.h>

namespace tarnel::app::shell {
namespace {

TEST(Icon, MarkDecodesAt256Pixels) {
  GObjectPtr<GdkPixbuf> mark = load_mark();
  ASSERT_TRUE(mark);
  EXPECT_EQ(gdk_pixbuf_get_width(mark.get()), 256);
  EXPECT_EQ(gdk_pixbuf_get_height(mark.get()), 256);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(mark.get()));
  ArgbImage small = to_argb(mark.get(), 22);
  EXPECT_EQ(small.width, 22);
  EXPECT_EQ(small.argb.size(), 22u * 22u * 4u);
}

TEST(Icon, PixelsAreArgbInNetworkOrder) {
  GObjectPtr<GdkPixbuf> pixels(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2));
  gdk_pixbuf_fill(pixels.get(), 0x11223344);  // R G B A
  ArgbImage image = to_argb(pixels.get(), 2);
  ASSERT_EQ(image.argb.size(), 16u);
  for (size_t i = 0; i < image.argb.size(); i += 4) {
    EXPECT_EQ(image.argb[i], 0x44);
    EXPECT_EQ(image.argb[i + 1], 0x11);
    EXPECT_EQ(image.argb[i + 2], 0x22);
    EXPECT_EQ(image.argb[i + 3], 0x33);
  }
}

}  // namespace
}  // namespace tarnel::app::shell
