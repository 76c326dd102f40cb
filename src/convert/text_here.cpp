// The in-process halves of the text readers that only conversion needs (a
// PDF's text layer as a text file, a Word document's and an OpenDocument
// text's body), which tarnel-reader runs. Apart from convert_file.cpp so
// that the programs which only ask the reader link none of the parsers'
// libraries.
#include <fmt/format.h>

#include <string>
#include <variant>

#include "common/unicode.h"
#include "common/utf8.h"
#include "convert/convert_file.h"
#include "convert/formats.h"
#include "convert/pdf_pages.h"
#include "extract/office_text.h"
#include "extract/pdf_text.h"
#include "extract/zip_archive.h"
#include "platform/file_read.h"

namespace tarnel::convert {

namespace {

constexpr uint64_t kOdtMaxEntries = 5000;
constexpr uint64_t kOdtContentLimit = 16ull << 20;

AppError message(std::string text) {
  return AppError::invalid(std::move(text));
}

// Whether `tag` begins with `word`.
bool begins(std::string_view tag, std::string_view word) {
  return tag.substr(0, word.size()) == word;
}

}  // namespace

Result<std::string> pdf_text_here(const platform::OpenedFile& source, uint64_t limit) {
  // The size was checked just before; reading one byte past the limit keeps
  // a file that grew meanwhile from being read without bound, and refuses it
  // as the page images do rather than reading a cut document.
  auto bytes = platform::read_opened(source, limit + 1);
  if (!bytes) return message(file_read_error(bytes.error()));
  if (bytes->size() > limit) return message(too_large_to_convert(limit));
  auto extracted = extract::extract_pdf_text(std::move(*bytes));
  // A text layer the reader refuses counts as no text: the user learns that
  // there is nothing to save, which is what matters to them.
  std::string text = std::holds_alternative<std::string>(extracted) ? std::get<std::string>(extracted) : "";
  if (unicode::letter_count(text) < 3) return message("This PDF has no text to save (it looks scanned).");
  return std::string(unicode::trim(text));
}

Result<DocumentText> docx_text_here(const platform::OpenedFile& source) {
  bool cut = false;
  auto text = extract::read_office_text(source, {"word/document.xml"}, "w:t", "w:p", &cut);
  if (auto* failure = std::get_if<extract::OfficeFailure>(&text)) return message(failure->message);
  return DocumentText{std::string(unicode::trim(std::get<std::string>(text))), cut};
}

std::string odt_content_text(std::string_view content) {
  size_t pos = 0;
  if (size_t body = content.find("<office:text"); body != std::string_view::npos) {
    if (size_t close = content.find('>', body); close != std::string_view::npos) pos = close + 1;
  }
  std::string out;
  while (true) {
    const size_t open = content.find('<', pos);
    if (open == std::string_view::npos) break;
    out += extract::decode_xml_entities(content.substr(pos, open - pos));
    const size_t close = content.find('>', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view tag = content.substr(open + 1, close - open - 1);
    if (begins(tag, "/text:p") || begins(tag, "/text:h") || begins(tag, "text:line-break")) {
      out += '\n';
    } else if (begins(tag, "text:tab")) {
      out += '\t';
    } else if (begins(tag, "text:s") && !begins(tag, "text:span") && !begins(tag, "text:section")) {
      // One space whatever the element's repeat count says.
      out += ' ';
    }
    pos = close + 1;
  }
  return out;
}

Result<DocumentText> read_odt_text_here(const platform::OpenedFile& source) {
  auto opened = extract::ZipArchive::open(source);
  if (auto* failure = std::get_if<extract::ZipArchive::Failure>(&opened)) {
    if (failure->kind == extract::ZipArchive::OpenError::Io)
      return message(fmt::format("could not read file: {}", failure->io_text));
    return message("The document is damaged or not an Office file.");
  }
  const auto& archive = std::get<extract::ZipArchive>(opened);
  if (archive.entry_count() > kOdtMaxEntries)
    return message("The document has an unusual structure (too many parts); left unchanged.");
  auto member = archive.read("content.xml", kOdtContentLimit);
  if (member.status == extract::ZipArchive::ReadStatus::Missing)
    return message("The document is damaged or not the format its name says.");
  if (member.status != extract::ZipArchive::ReadStatus::Ok)
    return message("The document is damaged and could not be read.");
  // The first 16 MiB may end inside a character.
  if (!extract::settle_cut_utf8(member.bytes, member.cut))
    return message("The document is damaged and could not be read.");
  return DocumentText{std::string(unicode::trim(odt_content_text(member.bytes))), member.cut};
}

}  // namespace tarnel::convert
