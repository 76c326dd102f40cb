// Turning one file of a known kind into plain text for document analysis: a
// PDF's text layer (or OCR of its first pages when it has too few letters),
// Word documents, the first three slides of a presentation, the first sheet
// of a workbook, text and CSV files, and OCR of images. Every outcome is the
// text or one sentence for the user that says why not.
//
// `extract_text` is what the pipeline and the connector call: it checks the
// size limits, decodes text files itself and hands every parser of outside
// files to a tarnel-reader helper process (see reader_client.h), so a
// malicious file can crash or exhaust only that helper. `extract_text_here`
// does the same work in the calling process; the helper runs it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "extract/file_kind.h"
#include "extract/text_decode.h"

namespace tarnel::platform {
class OcrEngines;
struct OpenedFile;
}  // namespace tarnel::platform

namespace tarnel::extract {

class ReaderPool;

inline constexpr uint64_t PDF_SIZE_LIMIT = 64ull << 20;
inline constexpr uint64_t OFFICE_SIZE_LIMIT = 40ull << 20;  // Word, PowerPoint, Excel and images
inline constexpr uint64_t TEXT_READ_LIMIT = 1ull << 20;
inline constexpr size_t MIN_TEXT_LAYER_LETTERS = 30;
inline constexpr uint32_t SHEET_MAX_ROWS = 200;
inline constexpr uint32_t SHEET_MAX_CELLS = 30;
// The longest text answer a reader may give: MAX_EXTRACTED_CHARS characters
// of at most four bytes each.
inline constexpr uint64_t EXTRACT_ANSWER_BYTES = 4 * uint64_t(MAX_EXTRACTED_CHARS);

struct ExtractedText {
  std::string text;  // at most 200,000 characters; may hold NUL characters
  bool used_ocr = false;
  // Of a PDF: how many of its pages the text was read from, of how many it
  // has. OCR reads only the first OCR_PDF_PAGE_LIMIT pages and the text layer
  // stops once it holds MAX_EXTRACTED_CHARS, so a text may end before the
  // document does. Both 0 for a kind without pages.
  int pages_read = 0;
  int page_count = 0;
  bool operator==(const ExtractedText&) const = default;
};

struct ExtractFailure {
  std::string message;
  // The system refused the memory to hand the file to its reader: a
  // condition that passes, after which the file is read again.
  bool passes = false;
  bool operator==(const ExtractFailure&) const = default;
};

using ExtractOutcome = std::variant<ExtractedText, ExtractFailure>;

// `size` is the file's length as the caller measured it; the limits apply to
// it, and again to the length of the descriptor that is handed (a file that
// has grown past its limit since is refused before anything is copied).
// `language` is the user's language code, which a text file in a legacy
// code page is read by (`decode_text_bytes`); empty when not known.
ExtractOutcome extract_text(const std::filesystem::path& path, FileKind kind, uint64_t size,
                            std::string_view language = {});
// The same with the readers of `pool` instead of the process-wide pool.
ExtractOutcome extract_text(const std::filesystem::path& path, FileKind kind, uint64_t size, ReaderPool& pool,
                            std::string_view language = {});

// The same in this process, of a file opened already (the reader is handed
// its files), with the caller's OCR engines.
ExtractOutcome extract_text_here(const platform::OpenedFile& file, FileKind kind, uint64_t size,
                                 platform::OcrEngines& engines);

// The sentence for a file of `kind` that could not be opened for reading
// with `error`, as the reading of that kind says it.
std::string open_failure_message(FileKind kind, const AppError& error);

// How long a reader may take on a file of `size` bytes: seconds for a
// small file, more in proportion to its size, never past two minutes (nor
// past the pool's own time-out). A parser that hangs on a small file costs
// seconds, not minutes.
std::chrono::milliseconds reader_time_limit(uint64_t size);

// While it lives, the extractions of the thread that made it call `before`
// as they start waiting for their reader and `after` once it answered (or
// broke down), so a caller that holds something for its own work can let it
// go meanwhile: the engine's worker lets the next file go on while one
// file's reader takes long. Not for nesting.
class ReaderWaitScope {
 public:
  ReaderWaitScope(std::function<void()> before, std::function<void()> after);
  ~ReaderWaitScope();
  ReaderWaitScope(const ReaderWaitScope&) = delete;
  ReaderWaitScope& operator=(const ReaderWaitScope&) = delete;

  std::function<void()> before;
  std::function<void()> after;
};

// The message of a kind's size limit when `size` exceeds it.
std::optional<std::string> size_limit_message(FileKind kind, uint64_t size);

// The kind's size limit: the most a copy handed to its reader holds.
uint64_t size_limit(FileKind kind);

// What a reader that crashed or hit its memory limit on a file of this kind
// becomes for the user.
std::string damaged_message(FileKind kind);

// What a reader that ran out of its time on a file of this kind becomes for
// the user: FILE_TIMED_OUT_MESSAGE, or for an image's text recognition its
// "OCR failed: …" form.
inline constexpr std::string_view FILE_TIMED_OUT_MESSAGE = "The file took too long to read.";
std::string timed_out_message(FileKind kind);

}  // namespace tarnel::extract
