// The PDF text layer through the platform's poppler layer.
#include "extract/pdf_text.h"

#include "platform/pdf_render.h"

namespace tarnel::extract {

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

}  // namespace tarnel::extract
