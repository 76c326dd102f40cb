#include "pipeline/screening.h"

#include <fmt/format.h>

#include "platform/file_read.h"
#include "platform/os_error.h"

namespace tarnel::pipeline {

namespace fs = std::filesystem;
using convert::ConvertFormat;
using convert::ConvertKind;
using extract::FileKind;
using extract::FileKindRejection;
using extract::make_rejection;

namespace {

bool starts_with_bytes(std::string_view head, std::string_view magic) {
  return head.starts_with(magic);
}

bool has_pdf_signature(std::string_view head) {
  // The signature must lie wholly within the first 1024 bytes.
  return head.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

bool has_utf16_bom(std::string_view head) {
  return starts_with_bytes(head, "\xFF\xFE") || starts_with_bytes(head, "\xFE\xFF");
}

bool has_zero_byte(std::string_view head) {
  return head.find('\0') != std::string_view::npos;
}

const std::string_view kZip("PK\x03\x04", 4);
const std::string_view kCompound("\xD0\xCF\x11\xE0", 4);

bool is_one_of(std::string_view ext, std::initializer_list<std::string_view> list) {
  for (auto item : list)
    if (ext == item) return true;
  return false;
}

FileKindRejection program() {
  return make_rejection("Program", "Programs, scripts, and installers are never opened or renamed.");
}
FileKindRejection archive() {
  return make_rejection("Archive", "Archives are never opened or extracted; left unchanged.");
}

}  // namespace

std::optional<std::string_view> screen_file_attributes(const fs::path& path, fs::file_status status) {
  if (fs::is_symlink(status)) return "is a symbolic link";
  // Folders and everything that is not a plain file: a FIFO would block the
  // reader, a device may never end.
  if (!fs::is_regular_file(status)) return "is not a regular file";
  if (path.filename().string().starts_with('.')) return "is hidden or a system file";
  return std::nullopt;
}

std::string file_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return {};
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool looks_like_image(std::string_view h) {
  const size_t n = h.size();
  if (n >= 3 && starts_with_bytes(h, "\xFF\xD8\xFF")) return true;
  if (n >= 4 && (starts_with_bytes(h, "\x89PNG") || starts_with_bytes(h, std::string_view("II*\0", 4)) ||
                 starts_with_bytes(h, std::string_view("MM\0*", 4)) || starts_with_bytes(h, "GIF8")))
    return true;
  if (n >= 12 && starts_with_bytes(h, "RIFF") && h.substr(8, 4) == "WEBP") return true;
  if (n >= 12 && h.substr(4, 4) == "ftyp" &&
      is_one_of(h.substr(8, 4), {"avif", "mif1", "msf1", "heic", "heix"}))
    return true;
  return n >= 2 && starts_with_bytes(h, "BM");
}

std::variant<FileKind, FileKindRejection> screen_file_kind(const fs::path& path, std::string_view head) {
  const size_t n = head.size();
  const std::string ext = file_extension(path);
  if (n >= 5 && has_pdf_signature(head)) return FileKind::Pdf;
  if (n >= 2 && starts_with_bytes(head, "MZ")) return program();
  if (is_one_of(ext, {"js", "exe", "msi", "dll", "bat", "cmd", "ps1", "vbs", "scr"})) return program();
  if (ext == "pdf")
    return make_rejection("Unknown", "Named .pdf but the content is not a PDF; left unchanged.");
  if (n >= 4 && starts_with_bytes(head, kZip)) {
    if (is_one_of(ext, {"ods", "xlsx", "xlsm"})) return FileKind::Spreadsheet;
    if (is_one_of(ext, {"docx", "docm"})) return FileKind::Word;
    if (ext == "pptx") return FileKind::Presentation;
    return archive();
  }
  if (n >= 4 && starts_with_bytes(head, kCompound)) {
    if (ext == "xls") return FileKind::Spreadsheet;
    return make_rejection("Office", "Older Office formats (.doc, .ppt) are not supported; left unchanged.");
  }
  if (looks_like_image(head)) return FileKind::Image;
  if (ext == "txt" || ext == "csv") {
    if (!(n >= 2 && has_utf16_bom(head)) && has_zero_byte(head))
      return make_rejection("Unknown", "Named as text but contains binary data; left unchanged.");
    return ext == "csv" ? FileKind::Csv : FileKind::Text;
  }
  if (is_one_of(ext, {"7z", "gz", "zip", "rar", "tar"})) return archive();
  return make_rejection("Unknown", "This file type is not supported; left unchanged.");
}

Result<Screening> screen_file(const fs::path& path, uint64_t expected_size) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec) return platform::os_error(ec.value());
  if (auto phrase = screen_file_attributes(path, status))
    return Screening{std::nullopt, fmt::format("The file {}; left unchanged.", *phrase), std::nullopt};
  // The size recorded with the job, not the one just read: a file emptied
  // since it settled was still empty when it was queued.
  if (expected_size == 0) return Screening{std::nullopt, "The file is empty.", std::nullopt};
  TRY_ASSIGN(std::string head, platform::read_file_head(path, kHeadBytes));
  auto kind = screen_file_kind(path, head);
  if (auto* accepted = std::get_if<FileKind>(&kind)) return Screening{*accepted, {}, std::nullopt};
  auto& rejection = std::get<FileKindRejection>(kind);
  return Screening{std::nullopt, std::move(rejection.message), std::move(rejection.label)};
}

std::optional<ConvertSource> detect_convert_kind(const fs::path& path) {
  auto read = platform::read_file_head(path, kHeadBytes);
  if (!read) return std::nullopt;
  const std::string& head = *read;
  const size_t n = head.size();
  const std::string ext = file_extension(path);
  if (n >= 5 && has_pdf_signature(head)) return ConvertSource{ConvertKind::Pdf, ConvertFormat::Pdf};
  if (looks_like_image(head)) {
    convert::CurrentFormat own;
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
  if (n >= 4 && starts_with_bytes(head, kZip)) {
    if (ext == "odt") return ConvertSource{ConvertKind::Document, ConvertFormat::Odt};
    if (ext == "docx" || ext == "docm") return ConvertSource{ConvertKind::Document, ConvertFormat::Docx};
    if (ext == "xlsx") return ConvertSource{ConvertKind::Spreadsheet, ConvertFormat::Xlsx};
    if (ext == "xlsm" || ext == "ods") return ConvertSource{ConvertKind::Spreadsheet, std::nullopt};
    return std::nullopt;
  }
  if (n >= 4 && starts_with_bytes(head, kCompound)) {
    if (ext == "xls") return ConvertSource{ConvertKind::Spreadsheet, std::nullopt};
    if (ext == "doc") return ConvertSource{ConvertKind::Document, ConvertFormat::Doc};
    return std::nullopt;
  }
  if (!(n >= 2 && has_utf16_bom(head)) && has_zero_byte(head)) return std::nullopt;
  if (n >= 5 && starts_with_bytes(head, "{\\rtf"))
    return ConvertSource{ConvertKind::Document, ConvertFormat::Rtf};
  if (ext == "md" || ext == "markdown") return ConvertSource{ConvertKind::Markdown, std::nullopt};
  if (ext == "csv") return ConvertSource{ConvertKind::Spreadsheet, ConvertFormat::Csv};
  if (ext == "htm" || ext == "html") return ConvertSource{ConvertKind::WebPage, ConvertFormat::Html};
  if (ext == "txt") return ConvertSource{ConvertKind::Text, ConvertFormat::Txt};
  return std::nullopt;
}

}  // namespace tarnel::pipeline
