// Screening of files before the pipeline reads them.
#include "pipeline/screening.h"

#include <fmt/format.h>

#include "extract/office_text.h"
#include "platform/file_read.h"
#include "platform/os_error.h"

namespace tarnel::pipeline {

namespace fs = std::filesystem;
using extract::FileKind;
using extract::FileKindRejection;
using extract::has_pdf_signature;
using extract::has_utf16_bom;
using extract::has_zero_byte;
using extract::is_one_of;
using extract::kCompoundSignature;
using extract::kZipSignature;
using extract::make_rejection;
using extract::starts_with_bytes;

namespace {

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

std::variant<FileKind, FileKindRejection> screen_file_kind(const fs::path& path, std::string_view head) {
  const size_t n = head.size();
  const std::string ext = file_extension(path);
  if (n >= 5 && has_pdf_signature(head)) return FileKind::Pdf;
  if (n >= 2 && starts_with_bytes(head, "MZ")) return program();
  if (is_one_of(ext, {"js", "exe", "msi", "dll", "bat", "cmd", "ps1", "vbs", "scr"})) return program();
  if (ext == "pdf")
    return make_rejection("Unknown", "Named .pdf but the content is not a PDF; left unchanged.");
  if (n >= 4 && starts_with_bytes(head, kZipSignature)) {
    if (is_one_of(ext, {"ods", "xlsx", "xlsm"})) return FileKind::Spreadsheet;
    if (is_one_of(ext, {"docx", "docm"})) return FileKind::Word;
    if (is_one_of(ext, {"pptx", "pptm"})) return FileKind::Presentation;
    // OpenDocument text and slides are packages too, but no archive of
    // files: they are told as the documents they are, which are not read.
    if (is_one_of(ext, {"odt", "ott", "odp", "otp"}))
      return make_rejection("Office",
                            "OpenDocument text and slides (.odt, .odp) are not supported; left unchanged.");
    return archive();
  }
  if (n >= 4 && starts_with_bytes(head, kCompoundSignature)) {
    // A workbook, Word document or presentation saved with a password is a
    // compound file holding its encrypted package, and an older document
    // may bear a newer name: the reader tells them apart and says which.
    if (is_one_of(ext, {"xls", "xlsx", "xlsm"})) return FileKind::Spreadsheet;
    if (is_one_of(ext, {"docx", "docm"})) return FileKind::Word;
    if (is_one_of(ext, {"pptx", "pptm"})) return FileKind::Presentation;
    return make_rejection("Office", extract::OLDER_OFFICE_MESSAGE);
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

}  // namespace tarnel::pipeline
