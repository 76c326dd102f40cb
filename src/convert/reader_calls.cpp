// The conversions that parse outside files, sent to a tarnel-reader process:
// image decoding, PDF page drawing, spreadsheet reading and the text of PDF,
// Word and OpenDocument files. The reader runs
// the `_here` functions; a reader that crashes, runs out of time or memory
// becomes the file's "damaged" sentence and the program carries on.
#include <fmt/format.h>

#include "common/hex.h"
#include "common/log.h"
#include "convert/convert_file.h"
#include "convert/images.h"
#include "convert/pdf_pages.h"
#include "convert/table.h"
#include "extract/photo_metadata.h"
#include "extract/reader_client.h"

namespace tarnel::convert {

namespace {

// Bytes of rendered pages one reader answer carries at most.
constexpr uint64_t PAGE_BATCH_BYTES = 64ull << 20;
constexpr int PAGE_BATCH_PAGES = 20;

// The answer's payload, its result members, or the sentence for the user:
// the reader's own message, `damaged` when the reader broke down on the file,
// or extraction's sentence when no reader could be started.
Result<extract::ReaderResponse> call_reader(extract::ReaderRequest request, std::string_view damaged) {
  auto answer = extract::default_reader_pool().call(request);
  if (auto* b = std::get_if<extract::ReaderBreakdown>(&answer)) {
    log::get("tarnel_lib::convert")
        ->warn("reader broke down on {} ({}): {}", log::path(request.path), request.op,
               log::error_text(b->detail));
    if (b->kind == extract::ReaderBreakdown::Kind::Unavailable)
      return AppError::invalid(extract::reader_unavailable_message(*b));
    return AppError::invalid(std::string(damaged));
  }
  auto& response = std::get<extract::ReaderResponse>(answer);
  // An empty message is a reader that failed without saying why.
  if (!response.ok)
    return AppError::invalid(response.message.empty() ? std::string(damaged) : response.message);
  return std::move(response);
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
  TRY_ASSIGN(auto r,
             call_reader({"convert_image", path.string(), {{"target", std::string(format_id(target))}}, {}},
                         extract::heic_open_error(path)));
  return std::vector<uint8_t>(r.payload.begin(), r.payload.end());
}

Result<std::vector<uint8_t>> images_to_pdf(std::span<const std::filesystem::path> paths) {
  // One request for the whole document: the reader makes the pages on a few
  // threads at once, which a pool of two readers could not.
  if (paths.empty()) return assemble_image_pdf({});
  // Paths are bytes, not always UTF-8, so they travel in hexadecimal.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& p : paths) list.push_back(hex_encode(p.native()));
  TRY_ASSIGN(auto r, call_reader({"convert_images_to_pdf", paths[0].string(), {{"paths_hex", list}}, {}},
                                 "This image couldn't be opened."));
  return std::vector<uint8_t>(r.payload.begin(), r.payload.end());
}

Result<std::vector<TempOutput>> pdf_to_images(const std::filesystem::path& path, ConvertFormat target,
                                              OutputSet& set) {
  return pdf_to_images_with(
      path, target, set,
      [](const std::filesystem::path& p, ConvertFormat t, int first) -> Result<PdfPageBatch> {
        const std::string damaged = first == 0 ? "The PDF couldn't be opened." : page_save_error(first);
        TRY_ASSIGN(auto r, call_reader({"convert_pdf_pages",
                                        p.string(),
                                        {{"target", std::string(format_id(t))},
                                         {"first", first},
                                         {"max_pages", PAGE_BATCH_PAGES},
                                         {"max_bytes", PAGE_BATCH_BYTES}},
                                        {}},
                                       damaged));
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
  TRY_ASSIGN(auto r,
             call_reader({"convert_read_table", path.string(), {{"csv", current == ConvertFormat::Csv}}, {}},
                         DAMAGED));
  auto sheets = decode_table(r.payload);
  if (!sheets) return AppError::invalid(std::string(DAMAGED));
  return std::move(*sheets);
}

Result<std::string> pdf_text(const std::filesystem::path& source, uint64_t limit) {
  TRY_ASSIGN(auto r, call_reader({"convert_pdf_text", source.string(), {{"limit", limit}}, {}},
                                 "This PDF has no text to save (it looks scanned)."));
  return std::move(r.payload);
}

Result<std::string> docx_text(const std::filesystem::path& source) {
  TRY_ASSIGN(auto r, call_reader({"convert_docx_text", source.string(), nlohmann::json::object(), {}},
                                 "The document is damaged and could not be read."));
  return std::move(r.payload);
}

Result<std::string> read_odt_text(const std::filesystem::path& source) {
  TRY_ASSIGN(auto r, call_reader({"convert_odt_text", source.string(), nlohmann::json::object(), {}},
                                 "The document is damaged and could not be read."));
  return std::move(r.payload);
}

}  // namespace tarnel::convert
