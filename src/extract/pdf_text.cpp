// The PDF text layer through the platform's poppler layer.
#include "extract/pdf_text.h"

#include "common/unicode.h"
#include "platform/pdf_render.h"

namespace tarnel::extract {

// Load and text extraction report refusals by value, while a fault thrown by either ends in the
// catch below, so the caller gets a failure and no exception.
std::variant<std::string, PdfTextFailure> extract_pdf_text(std::string bytes) {
  try {
    auto doc = platform::PdfDocument::load(std::move(bytes));
    if (!doc.ok()) return PdfTextFailure{"could not read PDF: " + doc.error().message()};
    auto text = doc->text();
    if (!text.ok()) return PdfTextFailure{"could not read PDF: " + text.error().message()};
    return std::move(text).value();
  } catch (...) {
    // Nothing of a partial text survives a fault.
    return PdfTextFailure{PDF_DAMAGED_MESSAGE};
  }
}

Result<PdfTextLayer> read_text_layer(const platform::PdfDocument& doc, size_t max_chars, size_t min_letters) {
  if (doc.is_locked()) return AppError::invalid("the PDF is password-protected");
  PdfTextLayer layer;
  size_t chars = 0, letters = 0;
  const int pages = doc.page_count();
  // Reading goes on while either goal is unmet: after a first page of 5000 digits with max_chars
  // 4000, min_letters still asks for the next page.
  while (layer.pages_read < pages && (chars < max_chars || letters < min_letters)) {
    TRY_ASSIGN(std::string page, doc.page_text(layer.pages_read));
    ++layer.pages_read;
    for (char c : page)
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    // The guard keeps the unsigned subtraction from wrapping once the goal is met; until then only
    // the missing number is asked for.
    if (letters < min_letters) letters += unicode::letter_count(page, min_letters - letters);
    layer.text += page;
  }
  return layer;
}

}  // namespace tarnel::extract
