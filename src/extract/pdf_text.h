// The text layer of a PDF held in memory, with the reader's faults contained.
// Extraction decides afterwards whether the text is good enough; format
// conversion turns it into a text file.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "common/result.h"

namespace tarnel::platform {
class PdfDocument;
}

namespace tarnel::extract {

struct PdfTextFailure {
  std::string message;
};

// The text of every page in page order, unchanged (not trimmed, not capped,
// possibly empty); or "could not read PDF: {reason}" when the reader refuses
// the bytes, or "the PDF appears to be damaged and could not be read" when
// it breaks down on them.
std::variant<std::string, PdfTextFailure> extract_pdf_text(std::string bytes);

// The text layer of a loaded document for analysis, page by page, read only
// until it holds at least `max_chars` characters of which at least
// `min_letters` are letters: later pages can change neither the text cut to
// `max_chars` nor whether it has letters enough, so a document of many
// thousand pages costs what its first pages cost. `text` is what
// PdfDocument::text gives, cut at a page's end; `pages_read` how many pages
// were read. A page that cannot be read fails the whole layer, as in
// PdfDocument::text.
struct PdfTextLayer {
  std::string text;
  int pages_read = 0;
};
Result<PdfTextLayer> read_text_layer(const platform::PdfDocument& doc, size_t max_chars, size_t min_letters);

inline constexpr const char* PDF_DAMAGED_MESSAGE = "the PDF appears to be damaged and could not be read";

}  // namespace tarnel::extract
