// Labels of the file kinds and the screening refusal.
#include "extract/file_kind.h"

#include <array>

namespace tarnel::extract {

namespace {
// One table pairs each file kind with its label, and both lookups scan it, so a recorded label
// reads back as the kind it came from as long as no two rows share a label.
constexpr std::array<std::pair<FileKind, std::string_view>, 7> kLabels{{
    {FileKind::Pdf, "PDF"},
    {FileKind::Text, "Text"},
    {FileKind::Csv, "CSV"},
    {FileKind::Word, "Word"},
    {FileKind::Spreadsheet, "Excel"},
    {FileKind::Presentation, "PowerPoint"},
    {FileKind::Image, "Image"},
}};
}  // namespace

std::string_view label(FileKind kind) {
  for (const auto& [k, text] : kLabels)
    if (k == kind) return text;
  return "Unknown";
}

std::optional<FileKind> file_kind_from_label(std::string_view text) {
  for (const auto& [k, l] : kLabels)
    if (l == text) return k;
  return std::nullopt;
}

FileKindRejection make_rejection(std::string_view label, std::string_view message) {
  // The struct holds the message first, the reverse of the parameters; both are strings, so a swap
  // would still compile.
  return FileKindRejection{std::string(message), std::string(label)};
}

}  // namespace tarnel::extract
