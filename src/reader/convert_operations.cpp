// The reader's side of format conversion: decoding and encoding an image,
// making PDF pages of images, drawing PDF pages, reading a spreadsheet,
// the text of a PDF, Word or OpenDocument file.
// Each runs the in-process conversion and sends its bytes back; its failure
// sentence travels as the response's message.
#include <fmt/format.h>

#include "convert/convert_file.h"
#include "convert/images.h"
#include "convert/pdf_pages.h"
#include "convert/table.h"
#include "reader/operations.h"

namespace tarnel::reader {

namespace {

extract::ReaderResponse failure(std::string message) {
  extract::ReaderResponse r;
  r.ok = false;
  r.message = std::move(message);
  return r;
}

std::optional<convert::ConvertFormat> target_of(const nlohmann::json& params) {
  auto it = params.find("target");
  if (it == params.end() || !it->is_string()) return std::nullopt;
  return convert::parse_format_id(it->get<std::string>());
}

// The text of a conversion's text reader as the answer's payload; a text
// past the answer's bound fails with `too_large`.
extract::ReaderResponse text_answer(Result<std::string> text, const extract::ReaderRequest& request,
                                    std::string too_large) {
  if (!text) return failure(text.error().message());
  if (text->size() > request.max_payload) return failure(std::move(too_large));
  extract::ReaderResponse r;
  r.payload = std::move(*text);
  return r;
}

// A document's text as the answer's payload, and in its result whether it
// is only the start of the document's.
extract::ReaderResponse document_answer(Result<convert::DocumentText> text,
                                        const extract::ReaderRequest& request) {
  if (!text) return failure(text.error().message());
  const bool cut = text->cut;
  extract::ReaderResponse r =
      text_answer(std::move(text->text), request, "The document is damaged and could not be read.");
  if (r.ok && cut) r.result["cut"] = true;
  return r;
}

}  // namespace

extract::ReaderResponse handle_convert_image(const extract::ReaderRequest& request, ReaderContext&) {
  const auto target = target_of(request.params);
  const auto* file = the_file(request);
  if (!target || !file) return failure("invalid convert_image request");
  auto bytes = convert::convert_image_here(*file, *target);
  if (!bytes) return failure(bytes.error().message());
  extract::ReaderResponse r;
  r.payload.assign(bytes->begin(), bytes->end());
  return r;
}

extract::ReaderResponse handle_convert_pdf_page(const extract::ReaderRequest& request, ReaderContext&) {
  const auto* file = the_file(request);
  if (!file) return failure("invalid convert_pdf_page request");
  auto page = convert::image_pdf_page(*file);
  if (!page) return failure(page.error().message());
  extract::ReaderResponse r;
  r.result = {{"width", page->width}, {"height", page->height}};
  r.payload.assign(page->jpeg.begin(), page->jpeg.end());
  return r;
}

extract::ReaderResponse handle_convert_images_to_pdf(const extract::ReaderRequest& request, ReaderContext&) {
  // One image a request: every image is read by a reader of its own, as
  // every document is, so no image of one source meets another's.
  auto images = request.params.find("images");
  if (request.files.size() != 1 || images == request.params.end() || !images->is_number_unsigned())
    return failure("invalid convert_images_to_pdf request");
  auto pages = convert::image_pdf_pages_with(request.files, convert::image_pdf_page,
                                             size_t(std::min<uint64_t>(images->get<uint64_t>(), 1u << 20)));
  if (!pages) return failure(pages.error().message());
  extract::ReaderResponse r;
  std::vector<uint64_t> sizes;
  std::vector<uint32_t> widths, heights;
  for (const auto& page : *pages) {
    sizes.push_back(page.jpeg.size());
    widths.push_back(page.width);
    heights.push_back(page.height);
    r.payload.append(page.jpeg.begin(), page.jpeg.end());
  }
  r.result = {{"sizes", sizes}, {"widths", widths}, {"heights", heights}};
  return r;
}

extract::ReaderResponse handle_convert_pdf_pages(const extract::ReaderRequest& request, ReaderContext&) {
  const auto& p = request.params;
  const auto target = target_of(p);
  const auto* file = the_file(request);
  auto first = p.find("first"), max_pages = p.find("max_pages"), max_bytes = p.find("max_bytes");
  if (!target || !file || first == p.end() || max_pages == p.end() || max_bytes == p.end() ||
      !first->is_number_unsigned() || !max_pages->is_number_unsigned() || !max_bytes->is_number_unsigned())
    return failure("invalid convert_pdf_pages request");
  auto batch = convert::render_pdf_pages_here(
      *file, *target, int(std::min<uint64_t>(first->get<uint64_t>(), 1u << 20)),
      int(std::min<uint64_t>(max_pages->get<uint64_t>(), 1000)), max_bytes->get<uint64_t>());
  if (!batch) return failure(batch.error().message());
  extract::ReaderResponse r;
  std::vector<uint64_t> sizes;
  for (const auto& page : batch->pages) {
    sizes.push_back(page.size());
    r.payload.append(page.begin(), page.end());
  }
  r.result = {{"page_count", batch->page_count}, {"sizes", sizes}};
  return r;
}

extract::ReaderResponse handle_convert_read_table(const extract::ReaderRequest& request, ReaderContext&) {
  auto csv = request.params.find("csv");
  const auto* file = the_file(request);
  if (!file || csv == request.params.end() || !csv->is_boolean())
    return failure("invalid convert_read_table request");
  // More than the caller keeps of a table is a table too large to convert.
  auto answer = convert::read_table_answer_here(
      *file, csv->get<bool>() ? convert::CurrentFormat(convert::ConvertFormat::Csv) : std::nullopt,
      request.max_payload);
  if (!answer) return failure(answer.error().message());
  extract::ReaderResponse r;
  r.payload = std::move(*answer);
  return r;
}

extract::ReaderResponse handle_convert_pdf_text(const extract::ReaderRequest& request, ReaderContext&) {
  auto limit = request.params.find("limit");
  const auto* file = the_file(request);
  if (!file || limit == request.params.end() || !limit->is_number_unsigned())
    return failure("invalid convert_pdf_text request");
  // One byte more is read than the limit: keep the sum inside uint64_t.
  const uint64_t bytes = std::min<uint64_t>(limit->get<uint64_t>(), uint64_t(1) << 62);
  return text_answer(convert::pdf_text_here(*file, bytes), request, convert::too_large_to_convert(bytes));
}

extract::ReaderResponse handle_convert_docx_text(const extract::ReaderRequest& request, ReaderContext&) {
  const auto* file = the_file(request);
  if (!file) return failure("invalid convert_docx_text request");
  return document_answer(convert::docx_text_here(*file), request);
}

extract::ReaderResponse handle_convert_odt_text(const extract::ReaderRequest& request, ReaderContext&) {
  const auto* file = the_file(request);
  if (!file) return failure("invalid convert_odt_text request");
  return document_answer(convert::read_odt_text_here(*file), request);
}

}  // namespace tarnel::reader
