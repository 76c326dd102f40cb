// Detection of conversion sources. Content decides first (PDF, images, the
// ZIP and compound containers, binary data); the extension then chooses
// between the kinds that share a container or are plain text.
#include "convert/source_kind.h"

#include <string>
#include <string_view>

#include "extract/file_signature.h"
#include "platform/file_read.h"

namespace tarnel::convert {

namespace fs = std::filesystem;
using extract::starts_with_bytes;

// The tests run from the surest sign to the weakest and the first match returns, so a PDF named
// notes.txt is still a PDF. An unreadable file gives none, which convert_on_request answers like
// an unknown type.
std::optional<ConvertSource> detect_convert_kind(const fs::path& path) {
  auto read = platform::read_file_head(path, extract::kHeadBytes);
  if (!read) return std::nullopt;
  const std::string& head = *read;
  const size_t n = head.size();
  const std::string ext = extract::file_extension(path);
  if (n >= 5 && extract::has_pdf_signature(head)) return ConvertSource{ConvertKind::Pdf, ConvertFormat::Pdf};
  if (extract::looks_like_image(head)) {
    // Stays empty for an image with none of the signatures below; it is still an Image source, and
    // no target then counts as the format it already has.
    CurrentFormat own;
    // The TIFF marks contain a zero byte, so they carry an explicit length of 4: as a plain
    // literal, "MM\0*" would end after "MM".
    if (starts_with_bytes(head, "\xFF\xD8\xFF"))
      own = ConvertFormat::Jpg;
    else if (starts_with_bytes(head, "\x89PNG"))
      own = ConvertFormat::Png;
    else if (starts_with_bytes(head, std::string_view("II*\0", 4)) ||
             starts_with_bytes(head, std::string_view("MM\0*", 4)))
      own = ConvertFormat::Tiff;
    else if (n >= 12 && head.substr(8, 4) == "WEBP" && starts_with_bytes(head, "RIFF"))
      own = ConvertFormat::Webp;
    return ConvertSource{ConvertKind::Image, own};
  }
  if (n >= 4 && starts_with_bytes(head, extract::kZipSignature)) {
    if (ext == "odt") return ConvertSource{ConvertKind::Document, ConvertFormat::Odt};
    if (ext == "docx" || ext == "docm") return ConvertSource{ConvertKind::Document, ConvertFormat::Docx};
    if (ext == "xlsx") return ConvertSource{ConvertKind::Spreadsheet, ConvertFormat::Xlsx};
    // With no format of its own, an xlsm may be asked for as Xlsx without being refused as already
    // in that format.
    if (ext == "xlsm" || ext == "ods") return ConvertSource{ConvertKind::Spreadsheet, std::nullopt};
    // Returning here keeps a ZIP named .txt or .csv from reaching the text kinds below.
    return std::nullopt;
  }
  if (n >= 4 && starts_with_bytes(head, extract::kCompoundSignature)) {
    if (ext == "xls") return ConvertSource{ConvertKind::Spreadsheet, std::nullopt};
    // Saved with a password: the reader says it is protected.
    if (ext == "xlsx") return ConvertSource{ConvertKind::Spreadsheet, ConvertFormat::Xlsx};
    if (ext == "xlsm") return ConvertSource{ConvertKind::Spreadsheet, std::nullopt};
    if (ext == "docx" || ext == "docm") return ConvertSource{ConvertKind::Document, ConvertFormat::Docx};
    if (ext == "doc") return ConvertSource{ConvertKind::Document, ConvertFormat::Doc};
    return std::nullopt;
  }
  // UTF-16 text is full of zero bytes ("A" is 41 00 in little-endian), so a byte order mark
  // exempts the file from the binary test.
  if (!(n >= 2 && extract::has_utf16_bom(head)) && extract::has_zero_byte(head)) return std::nullopt;
  if (n >= 5 && starts_with_bytes(head, "{\\rtf"))
    return ConvertSource{ConvertKind::Document, ConvertFormat::Rtf};
  // Plain text has no signature, so from here only the extension decides, and an unlisted one is
  // refused.
  if (ext == "md" || ext == "markdown") return ConvertSource{ConvertKind::Markdown, std::nullopt};
  if (ext == "csv") return ConvertSource{ConvertKind::Spreadsheet, ConvertFormat::Csv};
  if (ext == "htm" || ext == "html") return ConvertSource{ConvertKind::WebPage, ConvertFormat::Html};
  if (ext == "txt") return ConvertSource{ConvertKind::Text, ConvertFormat::Txt};
  return std::nullopt;
}

}  // namespace tarnel::convert
