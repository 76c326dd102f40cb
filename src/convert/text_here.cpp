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
#include "platform/file_read.h"

namespace tarnel::convert {

namespace {

AppError message(std::string text) {
  return AppError::invalid(std::move(text));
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
  auto text = extract::read_office_text(source, extract::OfficeDocument::Word, &cut);
  if (auto* failure = std::get_if<extract::OfficeFailure>(&text)) return message(failure->message);
  return DocumentText{std::string(unicode::trim(std::get<std::string>(text))), cut};
}

Result<DocumentText> read_odt_text_here(const platform::OpenedFile& source) {
  bool cut = false;
  auto text = extract::read_odf_text(source, &cut);
  if (auto* failure = std::get_if<extract::OfficeFailure>(&text)) return message(failure->message);
  return DocumentText{std::string(unicode::trim(std::get<std::string>(text))), cut};
}

}  // namespace tarnel::convert
