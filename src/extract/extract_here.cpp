// extract_text_here: the dispatch on the file kind, run inside the reader.
#include <algorithm>

#include "common/unicode.h"
#include "extract/extract.h"
#include "extract/ocr_input.h"
#include "extract/office_text.h"
#include "extract/pdf_text.h"
#include "extract/text_decode.h"
#include "extract/workbook.h"
#include "platform/file_read.h"
#include "platform/ocr.h"

namespace tarnel::extract {

namespace {

ExtractOutcome done(std::string text, bool used_ocr, int pages_read = 0, int page_count = 0) {
  return ExtractedText{truncate_text(std::move(text)), used_ocr, pages_read, page_count};
}

// Reads the whole file, refusing one that has grown past `limit` since the
// caller measured it rather than reading it all into memory.
std::variant<std::string, ExtractFailure> read_bounded(const platform::OpenedFile& file, uint64_t limit,
                                                       std::string_view prefix,
                                                       const std::string& too_large) {
  auto bytes = platform::read_opened(file, limit + 1);
  if (!bytes.ok()) return ExtractFailure{std::string(prefix) + bytes.error().display()};
  if (bytes->size() > limit) return ExtractFailure{too_large};
  return std::move(bytes).value();
}

ExtractOutcome extract_pdf(const platform::OpenedFile& file, platform::OcrEngines& engines) {
  auto bytes =
      read_bounded(file, PDF_SIZE_LIMIT, "could not read file: ", *size_limit_message(FileKind::Pdf, ~0ull));
  if (auto* f = std::get_if<ExtractFailure>(&bytes)) return *f;
  auto& data = std::get<std::string>(bytes);

  // The text layer and the page images come from one loaded document.
  auto doc = platform::PdfDocument::load(std::move(data));
  if (doc.ok()) {
    try {
      auto layer = read_text_layer(*doc, MAX_EXTRACTED_CHARS, MIN_TEXT_LAYER_LETTERS);
      if (layer.ok() && unicode::letter_count(layer->text, MIN_TEXT_LAYER_LETTERS) >= MIN_TEXT_LAYER_LETTERS)
        return done(std::move(layer->text), false, layer->pages_read, doc->page_count());
    } catch (...) {
      // A fault in the text layer only sends the file to OCR.
    }
  }
  if (!doc.ok()) return ExtractFailure{"OCR failed: " + doc.error().message()};
  auto ocr = ocr_pdf_pages(*doc, engines);
  if (auto* f = std::get_if<OcrInputFailure>(&ocr)) return ExtractFailure{f->message};
  return done(std::get<std::string>(std::move(ocr)), true, std::min(doc->page_count(), OCR_PDF_PAGE_LIMIT),
              doc->page_count());
}

ExtractOutcome extract_sheet(const platform::OpenedFile& file) {
  auto opened = Workbook::open(file);
  if (auto* e = std::get_if<WorkbookError>(&opened)) {
    if (e->kind == WorkbookError::Kind::Fault)
      return ExtractFailure{"The spreadsheet is damaged and could not be read."};
    if (e->kind == WorkbookError::Kind::Encrypted)
      return ExtractFailure{std::string(WORKBOOK_PROTECTED_MESSAGE)};
    return ExtractFailure{"The spreadsheet is damaged or not the format its name says."};
  }
  const auto& book = std::get<Workbook>(opened);
  if (book.sheet_names().empty()) return done({}, false);
  // What the text keeps of the sheet, and no more: its first rows and
  // columns, and text for at most the characters a text may have. A sheet
  // cut there gives the start that is kept.
  auto read = book.read_sheet(
      0, {.max_rows = SHEET_MAX_ROWS, .max_cols = SHEET_MAX_CELLS, .max_text = EXTRACT_ANSWER_BYTES});
  if (std::holds_alternative<WorkbookError>(read))
    return ExtractFailure{"The spreadsheet could not be read."};
  const auto& sheet = std::get<Sheet>(read);
  // The text's first line is the sheet's name, which the analysis reads as
  // no line of the document's own (rules::TextOrigin::Sheet): a name is kept
  // to that one line.
  std::string text = sheet.name;
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  text += '\n';
  for (const auto& row : sheet.rows) {
    std::string line;
    bool any = false;
    for (const auto& [col, cell] : row.cells) {
      if (col >= uint64_t(sheet.used.first_col) + SHEET_MAX_CELLS) break;
      std::string cell_str = cell_text(cell);
      if (cell_str.empty()) continue;
      if (any) line += '\t';
      line += cell_str;
      any = true;
    }
    if (any) text += line + "\n";
  }
  return done(std::move(text), false);
}

}  // namespace

ExtractOutcome extract_text_here(const platform::OpenedFile& file, FileKind kind, uint64_t size,
                                 platform::OcrEngines& engines) {
  if (auto message = size_limit_message(kind, size)) return ExtractFailure{*message};
  switch (kind) {
    case FileKind::Pdf:
      return extract_pdf(file, engines);
    case FileKind::Text:
    case FileKind::Csv: {
      auto bytes = platform::read_opened(file, TEXT_READ_LIMIT);
      if (!bytes.ok()) return ExtractFailure{"could not read file: " + bytes.error().display()};
      return done(decode_text_bytes(*bytes), false);
    }
    case FileKind::Word:
    case FileKind::Presentation: {
      auto text =
          read_office_text(file, kind == FileKind::Word ? OfficeDocument::Word : OfficeDocument::Slides);
      if (auto* f = std::get_if<OfficeFailure>(&text)) return ExtractFailure{f->message};
      return done(std::get<std::string>(std::move(text)), false);
    }
    case FileKind::Spreadsheet:
      return extract_sheet(file);
    case FileKind::Image: {
      // An unreadable file gives the system's own sentence, without prefix.
      auto bytes = read_bounded(file, OFFICE_SIZE_LIMIT, "", "The image is too large to read.");
      if (auto* f = std::get_if<ExtractFailure>(&bytes)) return *f;
      auto text = ocr_image(std::get<std::string>(bytes), engines);
      if (auto* f = std::get_if<OcrInputFailure>(&text)) return ExtractFailure{f->message};
      return done(std::get<std::string>(std::move(text)), true);
    }
  }
  return ExtractFailure{"The file kind is not known."};
}

}  // namespace tarnel::extract
