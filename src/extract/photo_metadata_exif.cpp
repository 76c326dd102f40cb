// Reading a photo's date and camera with exiv2, which runs in tarnel-reader;
// apart from the rest of the photo metadata so that the programs which only
// ask the reader do not link exiv2.
#include <unicode/uchar.h>
#include <exiv2/exiv2.hpp>

#include <mutex>

#include "common/utf8.h"
#include "extract/file_signature.h"
#include "extract/photo_metadata.h"
#include "platform/file_read.h"
#include "platform/imaging.h"

namespace tarnel::extract {

namespace {

void init_exiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    // HEIF is read only with BMFF support switched on; exiv2's warnings about
    // malformed files would only fill the log.
    Exiv2::enableBMFF(true);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

// Trims Unicode White_Space at both ends of valid UTF-8.
std::string trim_white_space(const std::string& s) {
  auto is_space_at = [&](size_t i, size_t& len) {
    auto c = static_cast<uint8_t>(s[i]);
    len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    return u_isUWhiteSpace(static_cast<UChar32>(cp));
  };
  size_t start = 0, len = 0;
  while (start < s.size() && is_space_at(start, len)) start += len;
  size_t end = start, last_keep = start;
  while (end < s.size()) {
    bool space = is_space_at(end, len);
    end += len;
    if (!space) last_keep = end;
  }
  return s.substr(start, last_keep - start);
}

// The text of one ASCII tag: its first string, decoded, trimmed. None for an
// absent tag, another type or no string at all.
std::optional<std::string> exif_text_field(const Exiv2::ExifData& exif, const char* key) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->typeId() != Exiv2::asciiString || it->count() == 0) return std::nullopt;
  const Exiv2::Value& value = it->value();
  std::string bytes(static_cast<size_t>(value.size()), '\0');
  value.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::invalidByteOrder);
  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  std::string text = trim_white_space(utf8_lossy(bytes));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The largest HEIF file whose camera data is looked for through libheif,
// which reads the file whole.
constexpr uint64_t kHeifReadLimit = 64ull << 20;

// The part of a photo exiv2 looks at for camera data: a TIFF may keep it
// anywhere, so the whole of any file a photo may be.
constexpr uint64_t kPhotoMapLimit = 1ull << 30;

// exiv2 finds no EXIF block in HEIF files that place their items by a base
// offset (libheif writes them so, and so do many phones); libheif reads
// every form of the item locations, and exiv2 then decodes the block.
Exiv2::ExifData heif_exif(const platform::MappedFile& bytes) {
  Exiv2::ExifData exif;
  if (bytes.size() < 12) return exif;
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), 12);
  if (head.substr(4, 4) != "ftyp") return exif;
  const std::string_view brand = head.substr(8, 4);
  if (!is_heif_brand(brand) && brand != "avif") return exif;
  auto block = platform::heif_exif_block({bytes.data(), std::min<size_t>(bytes.size(), kHeifReadLimit)});
  if (block) Exiv2::ExifParser::decode(exif, block->data(), static_cast<uint32_t>(block->size()));
  return exif;
}

}  // namespace

std::optional<PhotoMetadata> read_photo_metadata_here(const platform::OpenedFile& file) {
  // exiv2 reads the handed file as memory, mapped rather than copied: it
  // opens nothing by name (nor a name that looks like a URL on the network),
  // and a large photo costs the blocks its metadata sits in.
  const auto bytes = platform::map_opened(file, kPhotoMapLimit);
  if (bytes.size() == 0) return std::nullopt;
  init_exiv2();
  try {
    Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo(bytes.data(), static_cast<long>(bytes.size())));
    auto image = Exiv2::ImageFactory::open(std::move(io));
    if (!image.get()) return std::nullopt;
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    if (exif.empty()) exif = heif_exif(bytes);
    auto date = exif_text_field(exif, "Exif.Photo.DateTimeOriginal");
    if (!date) date = exif_text_field(exif, "Exif.Image.DateTime");
    if (!date) return std::nullopt;
    return photo_metadata_from_tags(*date, exif_text_field(exif, "Exif.Image.Model"));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tarnel::extract
