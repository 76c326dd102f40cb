// The size an image file's header announces, read from its first bytes
// without decoding anything: callers that decode several images at once
// budget their memory by it.
#include <cstring>

#include "platform/imaging.h"

namespace tarnel::platform {
namespace {

uint32_t be16(const uint8_t* p) {
  return uint32_t(p[0]) << 8 | p[1];
}
uint32_t le16(const uint8_t* p) {
  return uint32_t(p[1]) << 8 | p[0];
}
// Both halves are already uint32_t, so shifting the upper one by 16 cannot overflow a signed int.
uint32_t be32(const uint8_t* p) {
  return be16(p) << 16 | be16(p + 2);
}
uint32_t le32(const uint8_t* p) {
  return le16(p + 2) << 16 | le16(p);
}
uint32_t le24(const uint8_t* p) {
  return uint32_t(p[2]) << 16 | le16(p);
}

// The length comes from strlen, so a signature can't contain a zero byte. A range that ends before
// the signature does is simply no match.
bool starts(std::span<const uint8_t> b, const char* sig, size_t at = 0) {
  const size_t n = std::strlen(sig);
  return b.size() >= at + n && std::memcmp(b.data() + at, sig, n) == 0;
}

std::optional<ImageHeader> png(std::span<const uint8_t> b) {
  // Eight signature bytes and a four-byte chunk length put IHDR at 12, width at 16, height at 20,
  // and depth and colour type at 24 and 25; hence 26 bytes.
  if (b.size() < 26 || !starts(b, "IHDR", 12)) return std::nullopt;
  const uint8_t depth = b[24], colour = b[25];
  // Palette images (type 3) are counted at four channels, not one index. A 16-bit RGB image gives
  // 3 * 2 = 6 bytes a pixel.
  const uint32_t channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 4 : colour == 4 ? 2 : 4;
  return ImageHeader{be32(&b[16]), be32(&b[20]), channels * (depth > 8 ? 2u : 1u)};
}

std::optional<ImageHeader> jpeg(std::span<const uint8_t> b) {
  // The frame header (SOF0 to SOF15 but DHT, JPG and DAC) after the segments before it.
  for (size_t at = 2; at + 9 < b.size();) {
    if (b[at] != 0xFF) return std::nullopt;
    const uint8_t marker = b[at + 1];
    // A marker may be preceded by extra 0xFF fill bytes; stepping one byte makes the last of them
    // the start of the marker.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return ImageHeader{be16(&b[at + 7]), be16(&b[at + 5]), std::max<uint32_t>(3, b[at + 9])};
    // The length counts its own two bytes but not the marker's two. A segment at 2 with length 16
    // puts the next at 20. Even a length of 0 moves on by 2, so the loop ends.
    at += 2 + be16(&b[at + 2]);
  }
  return std::nullopt;
}

std::optional<ImageHeader> webp(std::span<const uint8_t> b) {
  // The canvas size is stored less one in 24 bits each: 1919 stands for 1920.
  if (starts(b, "VP8X", 12) && b.size() >= 30) return ImageHeader{le24(&b[24]) + 1, le24(&b[27]) + 1, 4};
  if (starts(b, "VP8L", 12) && b.size() >= 25) {
    // After a signature byte at 20 come two 14-bit fields, each less one. For 800 × 600 the low
    // bits hold 799 and the next 14 hold 599.
    const uint32_t bits = le32(&b[21]);
    return ImageHeader{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, 4};
  }
  if (starts(b, "VP8 ", 12) && b.size() >= 30)
    return ImageHeader{le16(&b[26]) & 0x3FFF, le16(&b[28]) & 0x3FFF, 3};
  return std::nullopt;
}

std::optional<ImageHeader> tiff(std::span<const uint8_t> b) {
  const bool little = b[0] == 'I';
  auto u16 = [&](size_t at) { return little ? le16(&b[at]) : be16(&b[at]); };
  auto u32 = [&](size_t at) { return little ? le32(&b[at]) : be32(&b[at]); };
  const size_t ifd = u32(4);
  if (ifd + 2 > b.size()) return std::nullopt;
  ImageHeader header{0, 0, 4};
  uint32_t samples = 1, bits = 8;
  const size_t entries = u16(ifd);
  // Stops at the announced count or at the last whole 12-byte entry in the buffer, so a directory
  // cut short still yields the tags it has.
  for (size_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= b.size(); ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const uint32_t tag = u16(e), type = u16(e + 2);
    // A SHORT sits in the first two of the four value bytes. Read as 32 bits in a big-endian file,
    // 800 would come out as 800 * 65536.
    const uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    if (tag == 256) header.width = value;
    if (tag == 257) header.height = value;
    if (tag == 258 && u32(e + 4) == 1) bits = value;
    if (tag == 277) samples = value;
  }
  if (header.width == 0 || header.height == 0) return std::nullopt;
  // libtiff's RGBA reader fills 4 bytes a pixel; direct reads keep the samples.
  header.pixel_bytes = std::max(4u, samples * std::max(1u, bits / 8));
  return header;
}

}  // namespace

std::optional<ImageHeader> read_image_header(std::span<const uint8_t> b) {
  // Twelve bytes cover the longest fixed reads made below without their own check: the WEBP mark
  // at 8 and the GIF size up to byte 9.
  if (b.size() < 12) return std::nullopt;
  if (starts(b, "\x89PNG\r\n\x1A\n")) return png(b);
  if (b[0] == 0xFF && b[1] == 0xD8) return jpeg(b);
  if (starts(b, "RIFF") && starts(b, "WEBP", 8)) return webp(b);
  if (starts(b, "II*") || starts(b, "MM")) return tiff(b);
  if (starts(b, "GIF8")) return ImageHeader{le16(&b[6]), le16(&b[8]), 4};
  if (starts(b, "BM") && b.size() >= 26) {
    if (le32(&b[14]) == 12) return ImageHeader{le16(&b[18]), le16(&b[20]), 4};
    // A negative height marks rows stored top to bottom. Negating in 64 bits also handles the
    // lowest int32_t, whose positive value does not fit in 32 bits.
    const auto h = int32_t(le32(&b[22]));
    return ImageHeader{le32(&b[18]), uint32_t(h < 0 ? -int64_t(h) : h), 4};
  }
  return std::nullopt;
}

}  // namespace tarnel::platform
