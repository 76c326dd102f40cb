// The byte-signature and extension tests shared by screening and conversion.
#include "extract/file_signature.h"

namespace tarnel::extract {

namespace fs = std::filesystem;

// Judges a file by its name and by the first bytes the caller has read, without opening anything.
// The tests keep no state and can be called in any order. A head too short for a signature gives
// false instead of being read past its end.
std::string file_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return {};
  const size_t dot = name.rfind('.');
  // "a.tar.gz" gives "gz", while ".profile" and "README" give nothing; "name." passes this test
  // but ends up empty too.
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool starts_with_bytes(std::string_view head, std::string_view magic) {
  return head.starts_with(magic);
}

bool has_pdf_signature(std::string_view head) {
  // The marker may follow other bytes, but its five characters must fit in the window, so offset
  // 1019 is the last that matches.
  return head.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

bool has_utf16_bom(std::string_view head) {
  return starts_with_bytes(head, "\xFF\xFE") || starts_with_bytes(head, "\xFE\xFF");
}

bool has_zero_byte(std::string_view head) {
  return head.find('\0') != std::string_view::npos;
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> list) {
  for (auto item : list)
    if (text == item) return true;
  return false;
}

bool is_heif_brand(std::string_view brand) {
  return is_one_of(brand, {"mif1", "msf1", "heic", "heim", "heix", "hevc"});
}

bool looks_like_image(std::string_view h) {
  const size_t n = h.size();
  if (n >= 3 && starts_with_bytes(h, "\xFF\xD8\xFF")) return true;
  // The TIFF marks hold a zero byte, so their length is given; a plain literal would end at that
  // byte and "MM" alone would match.
  if (n >= 4 && (starts_with_bytes(h, "\x89PNG") || starts_with_bytes(h, std::string_view("II*\0", 4)) ||
                 starts_with_bytes(h, std::string_view("MM\0*", 4)) || starts_with_bytes(h, "GIF8")))
    return true;
  // Bytes 4 to 7 hold the RIFF chunk's length, which varies from file to file, so they are
  // skipped.
  if (n >= 12 && starts_with_bytes(h, "RIFF") && h.substr(8, 4) == "WEBP") return true;
  // Screening knows fewer HEIF brands than the photo readers: heim and hevc
  // files are left to the other rules.
  if (n >= 12 && h.substr(4, 4) == "ftyp" &&
      is_one_of(h.substr(8, 4), {"avif", "mif1", "msf1", "heic", "heix"}))
    return true;
  return n >= 2 && starts_with_bytes(h, "BM");
}

}  // namespace tarnel::extract
