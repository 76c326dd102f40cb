// The table of reader operations and the handlers of text extraction.
#include "reader/operations.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "extract/extract.h"
#include "extract/photo_metadata.h"
#include "platform/pdf_render.h"
#include "rules/analyze.h"

namespace tarnel::reader {

// Wired here so the language function is in place before a handler or the fork server's warm-up
// touches `ocr`.
ReaderContext::ReaderContext() {
  ocr.set_language_of_text(rules::language_of_words);
}

namespace {

struct Operation {
  std::string_view name;
  Handler handler;
};

// An operation can be requested only once it has a row here: the name is compared byte for byte
// with the request's `op`, and each handler takes the same request and context.
constexpr Operation kOperations[] = {
    {"extract_text", handle_extract_text},
    {"photo_metadata", handle_photo_metadata},
    {"ping", handle_ping},
    {"warm_up", handle_warm_up},
    {"convert_image", handle_convert_image},
    {"convert_pdf_page", handle_convert_pdf_page},
    {"convert_pdf_pages", handle_convert_pdf_pages},
    {"convert_images_to_pdf", handle_convert_images_to_pdf},
    {"convert_read_table", handle_convert_read_table},
    {"convert_pdf_text", handle_convert_pdf_text},
    {"convert_docx_text", handle_convert_docx_text},
    {"convert_odt_text", handle_convert_odt_text},
};

// An ordinary refusal: the reader goes on serving after it. `serve` fills in `memory_refused` and
// `retire` afterwards, so handlers leave them alone.
extract::ReaderResponse failure(std::string message) {
  extract::ReaderResponse r;
  r.ok = false;
  r.message = std::move(message);
  return r;
}

}  // namespace

// Null for no file as well as for two or more. The pointer aims into `request.files`, so it is
// good only until `serve` clears that list after the handler.
const platform::OpenedFile* the_file(const extract::ReaderRequest& request) {
  return request.files.size() == 1 ? &request.files[0] : nullptr;
}

// Steps back from the bound to the start of a character, so none is split. With "aé" (61 C3 A9)
// and a bound of 2, the byte at 2 is a continuation, the one at 1 is not, and "a" remains.
void cut_utf8(std::string& text, uint64_t max_bytes) {
  // Also keeps `text[at]` below inside the string.
  if (text.size() <= max_bytes) return;
  size_t at = static_cast<size_t>(max_bytes);
  while (at > 0 && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) --at;
  text.resize(at);
}

// Null for an unknown name; `serve` turns that into an error answer.
Handler find_operation(std::string_view name) {
  for (const auto& op : kOperations)
    if (op.name == name) return op.handler;
  return nullptr;
}

extract::ReaderResponse handle_extract_text(const extract::ReaderRequest& request, ReaderContext& context) {
  const auto& p = request.params;
  auto kind = p.find("kind"), size = p.find("size");
  const auto* file = the_file(request);
  // The order matters: iterators are compared with `end()` before they are read, and the number is
  // bounded before the cast to `FileKind`. A kind numbered above `Image` is refused here.
  if (!file || kind == p.end() || size == p.end() || !kind->is_number_unsigned() ||
      !size->is_number_unsigned() || kind->get<uint64_t>() > static_cast<uint64_t>(extract::FileKind::Image))
    return failure("invalid extract_text request");
  auto outcome = extract::extract_text_here(*file, static_cast<extract::FileKind>(kind->get<uint64_t>()),
                                            size->get<uint64_t>(), context.ocr);
  if (auto* f = std::get_if<extract::ExtractFailure>(&outcome)) return failure(f->message);
  auto& text = std::get<extract::ExtractedText>(outcome);
  extract::ReaderResponse r;
  r.result = {{"used_ocr", text.used_ocr}, {"pages_read", text.pages_read}, {"page_count", text.page_count}};
  r.payload = std::move(text.text);
  // The text is cut to its characters already; bytes that are no UTF-8 at
  // all count no characters, so the byte bound is kept as well.
  cut_utf8(r.payload, request.max_payload);
  return r;
}

extract::ReaderResponse handle_photo_metadata(const extract::ReaderRequest& request, ReaderContext&) {
  const auto* file = the_file(request);
  if (!file) return failure("invalid photo_metadata request");
  extract::ReaderResponse r;
  r.result = extract::photo_metadata_to_json(extract::read_photo_metadata_here(*file));
  return r;
}

namespace {

// A one-page PDF with a line of text in a standard font, its offsets
// computed, for the first load of the PDF library.
std::string small_pdf() {
  const std::string content = "BT /F1 12 Tf 72 720 Td (warm) Tj ET";
  // Position decides the number: entry i is written as object i + 1, so references such as "3 0 R"
  // hold only in this order.
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < std::size(objects); ++i) {
    // Taken before the object is appended, so it points at its "N 0 obj"; the first is 9, the
    // length of the header line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // One more than the objects, for the free entry 0: five objects give 6.
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  // Each entry must be exactly 20 bytes, the space before the newline included.
  for (size_t o : offsets) pdf += fmt::format("{:010} 00000 n \n", o);
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace

extract::ReaderResponse handle_warm_up(const extract::ReaderRequest&, ReaderContext&) {
  auto doc = platform::PdfDocument::load(small_pdf());
  // A failed load is carried over as the text's error, so one check covers both steps.
  auto text = doc.ok() ? doc->text() : Result<std::string>(doc.error());
  if (!text.ok() || *text != "warm\n") return failure("the PDF library did not read its own small document");
  return {};
}

// The empty answer still carries the status `serve` adds, such as `unfiltered_errno`.
extract::ReaderResponse handle_ping(const extract::ReaderRequest&, ReaderContext&) {
  return {};
}

}  // namespace tarnel::reader
