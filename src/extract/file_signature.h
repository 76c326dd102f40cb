// The byte signatures and name rules that tell what a file is before it is
// opened: the screening of the processing pipeline and the detection of
// conversion sources both decide from a file's first bytes and its
// extension, with these same tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnel::extract {

// How many first bytes screening and conversion look at.
inline constexpr uint64_t kHeadBytes = 4096;

// The first bytes of a ZIP container (.docx, .xlsx, .odt, ...) and of the old
// Office compound file (.doc, .xls, .ppt).
inline constexpr std::string_view kZipSignature("PK\x03\x04", 4);
inline constexpr std::string_view kCompoundSignature("\xD0\xCF\x11\xE0", 4);

// The text after the last "." of the file name, ASCII lower-cased; empty for
// a name without a dot or whose only dot is its first character.
std::string file_extension(const std::filesystem::path& path);

// Whether `head` begins with `magic`.
bool starts_with_bytes(std::string_view head, std::string_view magic);

// Whether "%PDF-" lies wholly within the first 1024 bytes.
bool has_pdf_signature(std::string_view head);

// Whether `head` begins with a UTF-16 byte-order mark (either order).
bool has_utf16_bom(std::string_view head);

// Whether `head` holds a zero byte: binary data, unless the text is UTF-16.
bool has_zero_byte(std::string_view head);

// Whether `brand` (an ISO media file's major brand) is one of HEIF's still
// image brands: mif1, msf1, heic, heim, heix or hevc.
bool is_heif_brand(std::string_view brand);

// True for the first bytes of a JPEG, PNG, TIFF, GIF, WebP, AVIF/HEIF (major
// brand avif, mif1, msf1, heic or heix; not heim or hevc) or BMP.
bool looks_like_image(std::string_view head);

// Whether `text` equals one of `list`.
bool is_one_of(std::string_view text, std::initializer_list<std::string_view> list);

}  // namespace tarnel::extract
