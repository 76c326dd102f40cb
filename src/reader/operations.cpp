// The table of reader operations and the handlers of text extraction.
#include "reader/operations.h"

#include "extract/extract.h"
#include "extract/photo_metadata.h"

namespace tarnel::reader {

namespace {

struct Operation {
  std::string_view name;
  Handler handler;
};

constexpr Operation kOperations[] = {
    {"extract_text", handle_extract_text},
    {"photo_metadata", handle_photo_metadata},
    {"ping", handle_ping},
    {"convert_image", handle_convert_image},
    {"convert_pdf_page", handle_convert_pdf_page},
    {"convert_pdf_pages", handle_convert_pdf_pages},
    {"convert_images_to_pdf", handle_convert_images_to_pdf},
    {"convert_read_table", handle_convert_read_table},
    {"convert_pdf_text", handle_convert_pdf_text},
    {"convert_docx_text", handle_convert_docx_text},
    {"convert_odt_text", handle_convert_odt_text},
};

extract::ReaderResponse failure(std::string message) {
  extract::ReaderResponse r;
  r.ok = false;
  r.message = std::move(message);
  return r;
}

}  // namespace

Handler find_operation(std::string_view name) {
  for (const auto& op : kOperations)
    if (op.name == name) return op.handler;
  return nullptr;
}

extract::ReaderResponse handle_extract_text(const extract::ReaderRequest& request, ReaderContext& context) {
  const auto& p = request.params;
  auto kind = p.find("kind"), size = p.find("size");
  if (kind == p.end() || size == p.end() || !kind->is_number_unsigned() || !size->is_number_unsigned() ||
      kind->get<uint64_t>() > static_cast<uint64_t>(extract::FileKind::Image))
    return failure("invalid extract_text request");
  auto outcome =
      extract::extract_text_here(request.path, static_cast<extract::FileKind>(kind->get<uint64_t>()),
                                 size->get<uint64_t>(), context.ocr);
  if (auto* f = std::get_if<extract::ExtractFailure>(&outcome)) return failure(f->message);
  auto& text = std::get<extract::ExtractedText>(outcome);
  extract::ReaderResponse r;
  r.result = {{"used_ocr", text.used_ocr}};
  r.payload = std::move(text.text);
  return r;
}

extract::ReaderResponse handle_photo_metadata(const extract::ReaderRequest& request, ReaderContext&) {
  extract::ReaderResponse r;
  r.result = extract::photo_metadata_to_json(extract::read_photo_metadata_here(request.path));
  return r;
}

extract::ReaderResponse handle_ping(const extract::ReaderRequest&, ReaderContext&) {
  return {};
}

}  // namespace tarnel::reader
