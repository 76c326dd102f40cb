// The text layer of a PDF held in memory, with the reader's faults contained.
// Extraction decides afterwards whether the text is good enough; format
// conversion turns it into a text file.
#pragma once

#include <string>
#include <variant>

namespace tarnel::extract {

struct PdfTextFailure {
  std::string message;
};

// The text of every page in page order, unchanged (not trimmed, not capped,
// possibly empty); or "could not read PDF: {reason}" when the reader refuses
// the bytes, or "the PDF appears to be damaged and could not be read" when
// it breaks down on them.
std::variant<std::string, PdfTextFailure> extract_pdf_text(std::string bytes);

inline constexpr const char* PDF_DAMAGED_MESSAGE = "the PDF appears to be damaged and could not be read";

}  // namespace tarnel::extract
