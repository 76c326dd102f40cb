// The operations tarnel-reader serves. Each takes a request (an operation
// name, the files handed over as descriptors, parameters, input bytes and
// the bound of its answer) and the reader's long-lived
// context, and returns a response. To add one: write the handler in a file of
// this folder, declare it here, and add its row to the table in
// operations.cpp. A handler may throw or even crash: the main process sees
// that as a breakdown of the reader on that file, never of itself.
#pragma once

#include <string_view>

#include "extract/reader_protocol.h"
#include "platform/ocr.h"

namespace tarnel::reader {

// What outlives one request: the OCR engines made so far, which tell a
// page's language by the analysis's own judgement of its words.
struct ReaderContext {
  ReaderContext();
  platform::OcrEngines ocr;
};

using Handler = extract::ReaderResponse (*)(const extract::ReaderRequest&, ReaderContext&);

// {"kind": FileKind number, "size": bytes} -> {"used_ocr": bool}, the text as
// payload; or the extraction's message.
extract::ReaderResponse handle_extract_text(const extract::ReaderRequest& request, ReaderContext& context);

// {} -> {}: loads the PDF library on a small document of its own, so the
// first file does not pay for it. The OCR engines wait for the first page
// that needs them: most files never do, and the engines are the bulk of a
// reader's memory.
extract::ReaderResponse handle_warm_up(const extract::ReaderRequest& request, ReaderContext& context);

// {} -> the form of photo_metadata_to_json.
extract::ReaderResponse handle_photo_metadata(const extract::ReaderRequest& request, ReaderContext& context);

// Format conversion (src/reader/convert_operations.cpp): {"target": id} ->
// the image file's bytes in that format; {} -> {"width", "height"} and the
// JPEG of a PDF page made of the image; {"target", "first", "max_pages",
// "max_bytes"} -> {"page_count", "sizes"} and the drawn PDF pages one after
// another; {} with one file per image -> the PDF built from those images;
// {"csv": bool}
// -> the sheets in convert::encode_table form. The text readers answer with
// the text as payload: convert_pdf_text {"limit": bytes} a PDF's text layer,
// convert_docx_text {} a Word document's, convert_odt_text {} an
// OpenDocument text's. Each fails with the conversion's sentence.
extract::ReaderResponse handle_convert_image(const extract::ReaderRequest& request, ReaderContext& context);
extract::ReaderResponse handle_convert_pdf_page(const extract::ReaderRequest& request,
                                                ReaderContext& context);
extract::ReaderResponse handle_convert_images_to_pdf(const extract::ReaderRequest& request,
                                                     ReaderContext& context);
extract::ReaderResponse handle_convert_pdf_pages(const extract::ReaderRequest& request,
                                                 ReaderContext& context);
extract::ReaderResponse handle_convert_read_table(const extract::ReaderRequest& request,
                                                  ReaderContext& context);
extract::ReaderResponse handle_convert_pdf_text(const extract::ReaderRequest& request,
                                                ReaderContext& context);
extract::ReaderResponse handle_convert_docx_text(const extract::ReaderRequest& request,
                                                 ReaderContext& context);
extract::ReaderResponse handle_convert_odt_text(const extract::ReaderRequest& request,
                                                ReaderContext& context);

// {} -> {}: answers at once (a liveness check).
extract::ReaderResponse handle_ping(const extract::ReaderRequest& request, ReaderContext& context);

// The one file a request handed over, or null when it handed none or more.
const platform::OpenedFile* the_file(const extract::ReaderRequest& request);

// `text` cut to at most `max_bytes`, at the start of a UTF-8 character.
void cut_utf8(std::string& text, uint64_t max_bytes);

// The handler of operation `name`, or null.
Handler find_operation(std::string_view name);

}  // namespace tarnel::reader
