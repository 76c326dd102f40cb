/*
 * Lets libtiff read from a span or write into a growing vector through client callbacks. Each
 * callback gets the caller's TiffMemory as its handle; a set `output` selects the vector, a null
 * one the span, and reads, writes and seeks share the one `pos`. The same address also goes to the
 * error handler, so the struct must stay in place for as long as the TIFF handle is in use.
 */
#include "platform/tiff_memory.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarnel::platform {
namespace {

const uint8_t* data_of(const TiffMemory& m) {
  return m.output ? m.output->data() : m.input.data();
}
uint64_t size_of(const TiffMemory& m) {
  return m.output ? m.output->size() : m.input.size();
}

tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<TiffMemory*>(h);
  const uint64_t total = size_of(*m);
  if (size <= 0 || m->pos >= total) return 0;
  // Clamped to what is left: with 100 bytes in all and `pos` at 90, a request for 20 copies 10.
  const uint64_t n = std::min<uint64_t>(uint64_t(size), total - m->pos);
  std::memcpy(buf, data_of(*m) + m->pos, n);
  m->pos += n;
  return tmsize_t(n);
}
tmsize_t tiff_write(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<TiffMemory*>(h);
  if (!m->output || size <= 0) return 0;
  // A seek may have gone past the end; resize fills the gap with zeros. With 8 bytes held and
  // `pos` at 20, writing 4 makes the size 24.
  if (m->pos + uint64_t(size) > m->output->size()) m->output->resize(m->pos + uint64_t(size));
  std::memcpy(m->output->data() + m->pos, buf, size_t(size));
  m->pos += uint64_t(size);
  return size;
}
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  const uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? size_of(*m) : 0;
  // Offsets are unsigned, so a negative one arrives wrapped and the sum wraps back: from 10, a
  // step of -4 lands on 6.
  m->pos = base + off;
  return m->pos;
}
int tiff_close(thandle_t) {
  return 0;
}
toff_t tiff_size(thandle_t h) {
  return size_of(*static_cast<TiffMemory*>(h));
}
int tiff_map(thandle_t h, void** base, toff_t* size) {
  auto* m = static_cast<TiffMemory*>(h);
  // No mapping while writing, because a later resize could move the bytes.
  if (m->output) return 0;
  *base = const_cast<uint8_t*>(m->input.data());
  *size = m->input.size();
  return 1;
}
void tiff_unmap(thandle_t, void*, toff_t) {}
int tiff_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* m = static_cast<TiffMemory*>(user);
  if (m->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    m->error = buf;
  }
  // Nonzero tells libtiff the message is dealt with, so its global handler is not called as well.
  return 1;
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

}  // namespace

TIFF* open_tiff_memory(TiffMemory& memory, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error, &memory);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, &memory);
  TIFF* tif = TIFFClientOpenExt("image", mode, &memory, tiff_read, tiff_write, tiff_seek, tiff_close,
                                tiff_size, tiff_map, tiff_unmap, opts);
  // libtiff has copied the handlers by now, so the options need not outlive the open.
  TIFFOpenOptionsFree(opts);
  return tif;
}

}  // namespace tarnel::platform
