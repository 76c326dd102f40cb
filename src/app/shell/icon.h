// The program's mark: the 256-pixel PNG compiled into the executable, as
// the window icon and the tray icon.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>
#include <vector>

#include "app/shell/main_loop.h"

namespace tarnel::app::shell {

// The PNG's bytes as built into the program.
std::span<const uint8_t> mark_png();

// The mark decoded, or null when it cannot be (the set-up step then fails
// with the missing-icon error). Safe on any thread.
GObjectPtr<GdkPixbuf> load_mark();

// One image of the StatusNotifierItem's IconPixmap: width, height, then the
// pixels as ARGB32 in network byte order (A, R, G, B per pixel).
struct ArgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> argb;
};

// `icon` scaled to `size` x `size` and converted.
ArgbImage to_argb(GdkPixbuf* icon, int size);

}  // namespace tarnel::app::shell
