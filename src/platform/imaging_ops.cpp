// Pixel operations on decoded images: undoing the EXIF orientation, reading
// the orientation tag, Catmull-Rom scaling and the reduction to 8-bit samples
// that every encoder takes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging.h"

namespace tarnel::platform {

// Walks the output and works out which source pixel belongs at each place, so every output pixel
// is written exactly once. Values outside 2 to 8 return the image unchanged, which covers both
// upright (1) and the 0 that exif_orientation gives when it finds nothing usable.
DecodedImage apply_orientation(DecodedImage image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const size_t bpp = image.pixel_bytes();
  const uint32_t w = image.width, h = image.height;
  // Orientations 5 to 8 exchange rows and columns, so width and height trade places, as do the
  // full dimensions carried along.
  const bool swap = orientation >= 5;
  DecodedImage out;
  out.width = swap ? h : w;
  out.height = swap ? w : h;
  out.channels = image.channels;
  out.sample = image.sample;
  out.full_width = swap ? image.full_height : image.full_width;
  out.full_height = swap ? image.full_width : image.full_height;
  out.pixels.resize(image.pixels.size());
  const uint8_t* src = image.pixels.data();
  uint8_t* dst = out.pixels.data();
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;  // mirrored left-right
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;  // turned 180°
        case 4:
          sy = h - 1 - y;
          break;  // mirrored top-bottom
        case 5:
          sx = y;
          sy = x;
          break;  // transposed
        case 6:
          sx = y;
          // For a source 4 wide and 3 high the output is 3 wide and 4 high. Its top-left pixel
          // takes sx = 0, sy = 2, the source's bottom-left corner, as a clockwise quarter turn
          // requires.
          sy = h - 1 - x;
          break;  // needs 90° clockwise
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;  // transversed
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;  // needs 90° counter-clockwise
      }
      // Whole pixels are copied as bytes, so one loop serves every sample type and channel count.
      // Source offsets use the old width w, destination offsets the new one.
      std::memcpy(dst + (size_t(y) * out.width + x) * bpp, src + (size_t(sy) * w + sx) * bpp, bpp);
    }
  }
  return out;
}

// Walks the first directory of the TIFF structure inside the EXIF block and returns 1 to 8, or 0
// when the tag is absent or the data malformed. The "Exif" prefix is optional, and offsets count
// from the byte order mark after it.
int exif_orientation(std::span<const uint8_t> exif) {
  if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
  if (exif.size() < 8) return 0;
  bool little;
  if (exif[0] == 'I' && exif[1] == 'I') {
    little = true;
  } else if (exif[0] == 'M' && exif[1] == 'M') {
    little = false;
  } else {
    return 0;
  }
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? exif[at] | exif[at + 1] << 8 : exif[at] << 8 | exif[at + 1];
  };
  // Returns 64 bits so that the sums with file offsets below can't wrap: an offset of 0xFFFFFFFF
  // plus 2 stays large and fails the bounds check.
  auto u32 = [&](size_t at) -> uint64_t {
    return little ? u16(at) | uint64_t(u16(at + 2)) << 16 : uint64_t(u16(at)) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return 0;
  const uint64_t ifd = u32(4);
  if (ifd + 2 > exif.size()) return 0;
  const uint32_t count = u16(ifd);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = ifd + 2 + uint64_t(i) * 12;
    // The count comes from the file, so each entry is checked against the real end before it is
    // read.
    if (entry + 12 > exif.size()) return 0;
    if (u16(entry) != 0x0112) continue;
    if (u16(entry + 2) != 3 || u32(entry + 4) != 1) return 0;  // must be one SHORT
    const uint32_t value = u16(entry + 8);
    return value >= 1 && value <= 8 ? int(value) : 0;
  }
  return 0;
}

namespace {

// The Catmull-Rom spline: the cubic with B = 0, C = 0.5, support 2.
float catmull_rom(float x) {
  // The curve is 1 at 0 and falls to 0 at 1 and 2, so scaling to the same size reproduces the
  // samples. Between 1 and 2 it is negative, for instance -0.0625 at 1.5, which sharpens edges but
  // lets results overshoot the input range.
  x = std::fabs(x);
  if (x < 1.0f) return (1.5f * x - 2.5f) * x * x + 1.0f;
  if (x < 2.0f) return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
  return 0.0f;
}

// A contiguous run of input positions: weights[k] belongs to input first + k.
struct Taps {
  uint32_t first = 0;
  std::vector<float> weights;
};

// For each output position, the input positions it draws from and their
// normalised weights. When shrinking, the kernel is stretched by the ratio so
// every input pixel contributes (no aliasing from skipped pixels).
std::vector<Taps> make_taps(uint32_t in, uint32_t out) {
  const double scale = double(in) / out;
  // When enlarging, the stretch stays at 1 and the kernel keeps its natural width of two input
  // pixels either side.
  const double stretch = std::max(1.0, scale);
  const double support = 2.0 * stretch;
  std::vector<Taps> taps(out);
  for (uint32_t o = 0; o < out; ++o) {
    // Pixel centres lie at half positions. From 100 to 50 the scale is 2 and the support 4, so
    // output 0 is centred at 1.0 and draws on inputs 0 to 5, the lower end being cut at the
    // border.
    const double center = (o + 0.5) * scale;
    const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(center - support)));
    const int64_t hi = std::min<int64_t>(int64_t(in) - 1, int64_t(std::ceil(center + support)));
    Taps& t = taps[o];
    t.first = uint32_t(lo);
    double sum = 0;
    for (int64_t i = lo; i <= hi; ++i) {
      const float w = catmull_rom(float((i + 0.5 - center) / stretch));
      t.weights.push_back(w);
      sum += w;
    }
    // Windows cut at a border, and sampled kernels in general, don't add up to exactly 1. Dividing
    // by the sum keeps a flat area at its brightness.
    if (sum != 0)
      for (float& w : t.weights) w = float(w / sum);
  }
  return taps;
}

// Scales each axis on its own, which costs the sum of the two window sizes per sample and not
// their product. The caller must have sized out.pixels and given out the channels and sample type
// of in; T has to match that type.
template <class T>
void resize_samples(const DecodedImage& in, DecodedImage& out) {
  const uint32_t ch = in.channels;
  const auto* src = reinterpret_cast<const T*>(in.pixels.data());
  auto* dst = reinterpret_cast<T*>(out.pixels.data());
  const auto htaps = make_taps(in.width, out.width);
  const auto vtaps = make_taps(in.height, out.height);
  // Horizontal pass into floats, then vertical pass into the output type.
  std::vector<float> mid(size_t(out.width) * in.height * ch);
  for (uint32_t y = 0; y < in.height; ++y) {
    const T* row = src + size_t(y) * in.width * ch;
    float* mrow = mid.data() + size_t(y) * out.width * ch;
    for (uint32_t x = 0; x < out.width; ++x) {
      const Taps& t = htaps[x];
      for (uint32_t c = 0; c < ch; ++c) {
        float acc = 0;
        for (size_t k = 0; k < t.weights.size(); ++k)
          acc += t.weights[k] * float(row[(t.first + k) * ch + c]);
        mrow[x * ch + c] = acc;
      }
    }
  }
  const size_t stride = size_t(out.width) * ch;
  // The vertical pass adds up whole weighted rows in place of walking down columns, so mid is read
  // in memory order. The accumulator must be cleared for every output row.
  std::vector<float> acc(stride);
  for (uint32_t y = 0; y < out.height; ++y) {
    const Taps& t = vtaps[y];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (size_t k = 0; k < t.weights.size(); ++k) {
      const float w = t.weights[k];
      const float* mrow = mid.data() + (t.first + k) * stride;
      for (size_t i = 0; i < stride; ++i) acc[i] += w * mrow[i];
    }
    T* drow = dst + y * stride;
    for (size_t i = 0; i < stride; ++i) {
      if constexpr (std::is_same_v<T, float>) {
        // Float samples are stored unclamped, so values below 0 or above 1 survive the scaling.
        drow[i] = acc[i];
      } else {
        constexpr float top = float(std::numeric_limits<T>::max());
        // Overshoot is clamped before the cast, since converting an out-of-range float to an
        // integer is undefined: 260.3 becomes 255 and -4 becomes 0 in 8 bits.
        drow[i] = T(std::clamp(std::round(acc[i]), 0.0f, top));
      }
    }
  }
}

uint8_t sample_to_8(const uint8_t* p, SampleType type) {
  switch (type) {
    case SampleType::U8:
      return *p;
    case SampleType::U16: {
      uint16_t v;
      // Copied out bytewise because the pointer is to plain bytes and carries no promise of
      // alignment.
      std::memcpy(&v, p, 2);
      // Adding half the divisor rounds to nearest: 128 gives 0 and 129 gives 1. The largest sum,
      // 16744192, fits easily in 32 bits.
      return uint8_t((uint32_t(v) * 255 + 32767) / 65535);
    }
    case SampleType::F32: {
      float v;
      std::memcpy(&v, p, 4);
      if (!(v > 0.0f)) return 0;  // also NaN
      // Values above 1 are cut to white; 0.5 gives 127.5, which rounds to 128.
      return uint8_t(std::lround(std::min(v, 1.0f) * 255.0f));
    }
  }
  return 0;
}

}  // namespace

DecodedImage resize_catmull_rom(const DecodedImage& image, uint32_t width, uint32_t height) {
  DecodedImage out;
  // A requested size of 0 is raised to 1, which also keeps make_taps from dividing by zero.
  out.width = std::max<uint32_t>(1, width);
  out.height = std::max<uint32_t>(1, height);
  out.channels = image.channels;
  out.sample = image.sample;
  out.pixels.resize(size_t(out.width) * out.height * image.pixel_bytes());
  // Without source pixels there is nothing to weigh; the result is the requested size filled with
  // zero bytes.
  if (image.width == 0 || image.height == 0) return out;
  switch (image.sample) {
    case SampleType::U8:
      resize_samples<uint8_t>(image, out);
      break;
    case SampleType::U16:
      resize_samples<uint16_t>(image, out);
      break;
    case SampleType::F32:
      resize_samples<float>(image, out);
      break;
  }
  return out;
}

// Converts sample type and channel layout in one pass. The channel count alone decides the layout:
// 1 or 2 is grey, and 2 or 4 ends in alpha.
DecodedImage to_8bit(const DecodedImage& image, uint8_t channels) {
  if (image.sample == SampleType::U8 && image.channels == channels) return image;
  DecodedImage out;
  out.width = image.width;
  out.height = image.height;
  out.channels = channels;
  out.sample = SampleType::U8;
  const size_t count = size_t(image.width) * image.height;
  out.pixels.resize(count * channels);
  const size_t sb = image.sample_bytes(), pb = image.pixel_bytes();
  const bool src_grey = image.channels <= 2, src_alpha = image.has_alpha();
  const bool dst_grey = channels <= 2, dst_alpha = channels == 2 || channels == 4;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* s = image.pixels.data() + i * pb;
    uint8_t* d = out.pixels.data() + i * channels;
    // A grey source fills all three colours from its one sample, so the steps below need no
    // separate grey case for colour output.
    uint8_t r = sample_to_8(s, image.sample), g = r, b = r;
    if (!src_grey) {
      g = sample_to_8(s + sb, image.sample);
      b = sample_to_8(s + 2 * sb, image.sample);
    }
    // Alpha is the last sample of a pixel; a source without it counts as opaque.
    const uint8_t a = src_alpha ? sample_to_8(s + (image.channels - 1) * sb, image.sample) : 255;
    if (dst_grey) {
      // The luma weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 +
      // 500) / 1000 = 76.
      d[0] = src_grey ? r : uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000);
    } else {
      d[0] = r;
      d[1] = g;
      d[2] = b;
    }
    // When the target has no alpha it is dropped, and the colours are not blended against any
    // background.
    if (dst_alpha) d[channels - 1] = a;
  }
  return out;
}

}  // namespace tarnel::platform
