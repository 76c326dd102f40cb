// The format, kind and target tables of conversion, and the size check.
#include "convert/formats.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "platform/os_error.h"

namespace tarnel::convert {

namespace {
// Looks up ids and labels by position, and works out from a source's kind and current format which
// targets it may reach and how large it may be. A ConvertFormat's numeric value is its row number,
// so the enum and the table must keep the same order and length. parse_format_id goes the other
// way, by searching the ids. Nothing here keeps state between calls.
struct FormatRow {
  std::string_view id, label;
};
constexpr FormatRow FORMAT_TABLE[] = {
    {"pdf", "PDF"},   {"jpg", "JPG"},          {"png", "PNG"},
    {"webp", "WebP"}, {"tiff", "TIFF"},        {"xlsx", "Excel"},
    {"csv", "CSV"},   {"docx", "Word"},        {"doc", "Word 97\u20132004"},
    {"rtf", "RTF"},   {"odt", "OpenDocument"}, {"html", "HTML"},
    {"txt", "Text"},
};
}  // namespace

std::string_view format_id(ConvertFormat format) {
  return FORMAT_TABLE[size_t(format)].id;
}

std::string_view format_label(ConvertFormat format) {
  return FORMAT_TABLE[size_t(format)].label;
}

std::optional<ConvertFormat> parse_format_id(std::string_view text) {
  for (ConvertFormat f : ALL_FORMATS)
    if (format_id(f) == text) return f;
  // Accepted as input only: both spellings map to a format whose own id is "jpg" or "tiff", so the
  // alias is never given back by format_id.
  if (text == "jpeg") return ConvertFormat::Jpg;
  if (text == "tif") return ConvertFormat::Tiff;
  return std::nullopt;
}

std::string_view kind_label(ConvertKind kind) {
  static constexpr std::string_view labels[] = {"Image",    "PDF",  "Spreadsheet", "Document",
                                                "Web page", "Text", "Markdown"};
  // Indexed by the enum's value, so a new ConvertKind needs its label at the same position.
  return labels[size_t(kind)];
}

std::vector<ConvertFormat> target_formats(ConvertKind kind, CurrentFormat current) {
  using F = ConvertFormat;
  std::vector<F> list;
  switch (kind) {
    case ConvertKind::Image:
      list = {F::Pdf, F::Jpg, F::Png, F::Webp, F::Tiff};
      break;
    case ConvertKind::Pdf:
      list = {F::Jpg, F::Png, F::Txt};
      break;
    case ConvertKind::Spreadsheet:
      list = {F::Xlsx, F::Csv};
      break;
    case ConvertKind::Document:
      // Only Word and OpenDocument text can be read; doc and rtf cannot.
      if (current == F::Docx || current == F::Odt) list = {F::Txt};
      break;
    case ConvertKind::WebPage:
      list = {F::Txt};
      break;
    case ConvertKind::Text:
      list = {F::Html};
      break;
    case ConvertKind::Markdown:
      list = {F::Html, F::Txt};
      break;
  }
  // An empty `current` equals no format, so nothing is removed then. An Image in Png leaves Pdf,
  // Jpg, Webp and Tiff; a Document in Doc has an empty list already.
  std::erase_if(list, [&](F f) { return current == f; });
  return list;
}

uint64_t convert_size_limit(ConvertKind kind) {
  constexpr uint64_t MiB = 1024 * 1024;
  switch (kind) {
    case ConvertKind::Pdf:
      return 64 * MiB;
    case ConvertKind::WebPage:
    case ConvertKind::Text:
    case ConvertKind::Markdown:
      return 16 * MiB;
    default:
      return 40 * MiB;
  }
}

std::string too_large_to_convert(uint64_t limit_bytes) {
  return fmt::format("The file is larger than {} MB, too large to convert.", limit_bytes / (1024 * 1024));
}

std::optional<std::string> check_convert_size(const platform::UniqueFd& file, uint64_t limit_bytes) {
  auto size = platform::opened_size(file);
  if (!size.ok()) return fmt::format("Couldn't read the file: {}", size.error().message());
  // A file of exactly the limit passes; one byte more is refused.
  if (*size > limit_bytes) return too_large_to_convert(limit_bytes);
  return std::nullopt;
}

}  // namespace tarnel::convert
