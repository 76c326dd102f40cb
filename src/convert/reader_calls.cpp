// The conversions that parse outside files, sent to a tarnel-reader process:
// image decoding, PDF page drawing, spreadsheet reading and the text of PDF,
// Word and OpenDocument files. The reader runs
// the `_here` functions; a reader that crashes, runs out of time or memory
// becomes the file's "damaged" sentence and the program carries on.
#include <fmt/format.h>

#include "common/log.h"
#include "convert/answer_bounds.h"
#include "convert/convert_file.h"
#include "convert/images.h"
#include "convert/pdf_pages.h"
#include "convert/table.h"
#include "extract/extract.h"
#include "extract/photo_metadata.h"
#include "extract/reader_client.h"
#include "platform/file_read.h"

namespace tarnel::convert {

namespace {

// Bytes of rendered pages one reader answer carries at most.
constexpr uint64_t PAGE_BATCH_BYTES = 64ull << 20;
constexpr int PAGE_BATCH_PAGES = 20;

constexpr std::string_view CANNOT_OPEN_IMAGE = "This image couldn't be opened.";

// What the Office readers say of a file they cannot read.
std::string office_read_error(const AppError& error) {
  return "could not read file: " + error.display();
}

// The answer's payload, its result members, or the sentence for the user:
// the reader's own message, `damaged` when the reader broke down on the file,
// or extraction's sentence when no reader could be started.
Result<extract::ReaderResponse> call_reader(const extract::ReaderRequest& request, std::string_view damaged) {
  auto answer = extract::default_reader_pool().call(request);
  if (auto* b = std::get_if<extract::ReaderBreakdown>(&answer)) {
    log::get("tarnel_lib::convert")
        ->warn("reader broke down on {} ({}): {}",
               log::path(request.files.empty() ? std::string() : request.files[0].name.string()), request.op,
               log::error_text(b->detail));
    if (b->kind == extract::ReaderBreakdown::Kind::Unavailable)
      return AppError::invalid(extract::reader_unavailable_message(*b));
    if (b->kind == extract::ReaderBreakdown::Kind::TimedOut)
      return AppError::invalid(std::string(extract::FILE_TIMED_OUT_MESSAGE));
    return AppError::invalid(std::string(damaged));
  }
  auto& response = std::get<extract::ReaderResponse>(answer);
  // An empty message is a reader that failed without saying why.
  if (!response.ok)
    return AppError::invalid(response.message.empty() ? std::string(damaged) : response.message);
  return std::move(response);
}

// A request of `op` handing over the file at `path`, opened here (the
// reader opens nothing), or the sentence `unreadable` makes of the error.
template <class Sentence>
Result<extract::ReaderRequest> request_for(std::string op, const std::filesystem::path& path,
                                           nlohmann::json params, uint64_t max_payload, Sentence unreadable) {
  auto file = platform::open_for_parsing(path);
  if (!file) return AppError::invalid(std::string(unreadable(file.error())));
  extract::ReaderRequest request{
      .op = std::move(op), .params = std::move(params), .max_payload = max_payload};
  request.files.push_back(std::move(*file));
  return request;
}

template <class T>
std::optional<T> member(const nlohmann::json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end()) return std::nullopt;
  try {
    return it->get<T>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Result<std::vector<uint8_t>> convert_image(const std::filesystem::path& path, ConvertFormat target) {
  TRY_ASSIGN(auto request,
             request_for("convert_image", path, {{"target", std::string(format_id(target))}},
                         IMAGE_ANSWER_BYTES, [](const AppError&) { return CANNOT_OPEN_IMAGE; }));
  TRY_ASSIGN(auto r, call_reader(request, extract::heic_open_error(request.files[0])));
  return std::vector<uint8_t>(r.payload.begin(), r.payload.end());
}

Result<std::vector<uint8_t>> images_to_pdf(std::span<const std::filesystem::path> paths) {
  // One request for the whole document: the reader makes the pages on a few
  // threads at once, which a pool of two readers could not.
  if (paths.empty()) return assemble_image_pdf({});
  extract::ReaderRequest request{.op = "convert_images_to_pdf",
                                 .max_payload = images_pdf_answer_bytes(paths.size())};
  for (const auto& p : paths) {
    auto file = platform::open_for_parsing(p);
    if (!file) {
      if (paths.size() < 2) return AppError::invalid(std::string(CANNOT_OPEN_IMAGE));
      return AppError::invalid(naming_the_image(p, CANNOT_OPEN_IMAGE));
    }
    request.files.push_back(std::move(*file));
  }
  TRY_ASSIGN(auto r, call_reader(request, CANNOT_OPEN_IMAGE));
  return std::vector<uint8_t>(r.payload.begin(), r.payload.end());
}

Result<std::vector<TempOutput>> pdf_to_images(const std::filesystem::path& path, ConvertFormat target,
                                              OutputSet& set) {
  // Opened once: every batch reads the same file, whatever the name points
  // at meanwhile.
  auto file = platform::open_for_parsing(path);
  if (!file) return AppError::invalid(file_read_error(file.error()));
  return pdf_to_images_with(
      path, target, set,
      [&file](const std::filesystem::path&, ConvertFormat t, int first) -> Result<PdfPageBatch> {
        const std::string damaged = first == 0 ? "The PDF couldn't be opened." : page_save_error(first);
        extract::ReaderRequest request{.op = "convert_pdf_pages",
                                       .params = {{"target", std::string(format_id(t))},
                                                  {"first", first},
                                                  {"max_pages", PAGE_BATCH_PAGES},
                                                  {"max_bytes", PAGE_BATCH_BYTES}},
                                       .max_payload = pdf_pages_answer_bytes(PAGE_BATCH_BYTES)};
        // Each batch hands over a descriptor of its own of the one open file.
        auto lent = platform::duplicate(*file);
        if (!lent) return AppError::invalid(file_read_error(lent.error()));
        request.files.push_back({std::move(*lent), file->name});
        TRY_ASSIGN(auto r, call_reader(request, damaged));
        const auto count = member<int>(r.result, "page_count");
        const auto sizes = member<std::vector<uint64_t>>(r.result, "sizes");
        if (!count || !sizes || *count < 0 || *count > MAX_PDF_IMAGE_PAGES) return AppError::invalid(damaged);
        PdfPageBatch batch;
        batch.page_count = *count;
        size_t pos = 0;
        for (uint64_t size : *sizes) {
          if (size > r.payload.size() - pos) return AppError::invalid(damaged);
          batch.pages.emplace_back(r.payload.begin() + pos, r.payload.begin() + pos + size);
          pos += size;
        }
        if (pos != r.payload.size() || first + int(batch.pages.size()) > batch.page_count)
          return AppError::invalid(damaged);
        return batch;
      });
}

Result<std::vector<TableSheet>> read_table(const std::filesystem::path& path, CurrentFormat current) {
  constexpr std::string_view DAMAGED = "The spreadsheet is damaged and could not be read.";
  const bool csv = current == ConvertFormat::Csv;
  TRY_ASSIGN(
      auto request,
      request_for("convert_read_table", path, {{"csv", csv}}, TABLE_ANSWER_BYTES, [csv](const AppError& e) {
        return csv ? file_read_error(e) : "The spreadsheet is damaged or not the format its name says.";
      }));
  TRY_ASSIGN(auto r, call_reader(request, DAMAGED));
  auto sheets = decode_table(r.payload);
  if (!sheets) return AppError::invalid(std::string(DAMAGED));
  return std::move(*sheets);
}

Result<std::string> pdf_text(const std::filesystem::path& source, uint64_t limit) {
  TRY_ASSIGN(auto request, request_for("convert_pdf_text", source, {{"limit", limit}},
                                       pdf_text_answer_bytes(limit), file_read_error));
  TRY_ASSIGN(auto r, call_reader(request, "This PDF has no text to save (it looks scanned)."));
  return std::move(r.payload);
}

namespace {

// A document's text from the reader: the payload, and whether the reader
// read only the start of the document.
Result<DocumentText> document_text(std::string op, const std::filesystem::path& source) {
  TRY_ASSIGN(auto request, request_for(std::move(op), source, nlohmann::json::object(),
                                       DOCUMENT_TEXT_ANSWER_BYTES, office_read_error));
  TRY_ASSIGN(auto r, call_reader(request, "The document is damaged and could not be read."));
  const auto cut = r.result.find("cut");
  return DocumentText{std::move(r.payload), cut != r.result.end() && cut->is_boolean() && cut->get<bool>()};
}

}  // namespace

Result<DocumentText> docx_text(const std::filesystem::path& source) {
  return document_text("convert_docx_text", source);
}

Result<DocumentText> read_odt_text(const std::filesystem::path& source) {
  return document_text("convert_odt_text", source);
}

}  // namespace tarnel::convert
