// The conversions that parse outside files, sent to a tarnel-reader process:
// image decoding, PDF page drawing, spreadsheet reading and the text of PDF,
// Word and OpenDocument files. The reader runs
// the `_here` functions; a reader that crashes, runs out of time or memory
// becomes the file's "damaged" sentence and the program carries on.
#include <optional>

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
#include "platform/os_error.h"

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

// Why a file could not be handed to its reader, in the user's words: its
// size past `limit` (checked again as it is copied), memory refused for
// now, the process's file-size limit, a read error.
AppError not_handed(const extract::ReaderBreakdown& b, uint64_t limit) {
  using Kind = extract::CopyRefusal::Kind;
  switch (b.refused) {
    case Kind::TooLarge:
      return sentence(too_large_to_convert(limit));
    case Kind::Short:
      return sentence(extract::MEMORY_SHORT_MESSAGE);
    case Kind::FileSizeLimit:
      return sentence(extract::FILE_SIZE_LIMIT_MESSAGE);
    case Kind::Unreadable:
      break;
  }
  return sentence(file_read_error(platform::os_error(b.os_code)));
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
    if (b->kind == extract::ReaderBreakdown::Kind::NotHanded) return not_handed(*b, request.file_bound);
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

// The file at `path` opened for its reader (which opens nothing), within
// the size limit of its kind as it is now, on the descriptor that will be
// copied; or the sentence `unreadable` makes of the error.
template <class Sentence>
Result<platform::OpenedFile> open_within(const std::filesystem::path& path, uint64_t limit,
                                         Sentence unreadable) {
  auto file = platform::open_for_parsing(path);
  if (!file) return AppError::invalid(std::string(unreadable(file.error())));
  if (auto refused = check_convert_size(file->fd, limit)) return AppError::invalid(std::move(*refused));
  return std::move(*file);
}

// A request of `op` handing over the file at `path`, opened as open_within
// says, its copy bounded by `limit`.
template <class Sentence>
Result<extract::ReaderRequest> request_for(std::string op, const std::filesystem::path& path, uint64_t limit,
                                           nlohmann::json params, uint64_t max_payload, Sentence unreadable) {
  TRY_ASSIGN(auto file, open_within(path, limit, unreadable));
  extract::ReaderRequest request{
      .op = std::move(op), .params = std::move(params), .max_payload = max_payload, .file_bound = limit};
  request.files.push_back(std::move(file));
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
  TRY_ASSIGN(auto request, request_for("convert_image", path, convert_size_limit(ConvertKind::Image),
                                       {{"target", std::string(format_id(target))}}, IMAGE_ANSWER_BYTES,
                                       [](const AppError&) { return CANNOT_OPEN_IMAGE; }));
  TRY_ASSIGN(auto r, call_reader(request, extract::heic_open_error(request.files[0])));
  return std::vector<uint8_t>(r.payload.begin(), r.payload.end());
}

namespace {

// Images read at once, each by a reader of its own: as many as the pool
// runs at once by default, so a document of many images keeps the cores
// busy without queueing behind itself.
constexpr size_t IMAGES_AT_ONCE = 3;

// The page of the one image of a request, from the reader's answer.
Result<PdfImage> image_page(const extract::ReaderResponse& r) {
  const auto sizes = member<std::vector<uint64_t>>(r.result, "sizes");
  const auto widths = member<std::vector<uint32_t>>(r.result, "widths");
  const auto heights = member<std::vector<uint32_t>>(r.result, "heights");
  if (!sizes || !widths || !heights || sizes->size() != 1 || widths->size() != 1 || heights->size() != 1 ||
      (*sizes)[0] != r.payload.size())
    return sentence(CANNOT_OPEN_IMAGE);
  PdfImage page;
  page.jpeg.assign(r.payload.begin(), r.payload.end());
  page.width = (*widths)[0];
  page.height = (*heights)[0];
  return page;
}

}  // namespace

Result<std::vector<uint8_t>> images_to_pdf(std::span<const std::filesystem::path> paths) {
  // Every image is a document of its own, from wherever it came: each is
  // read by a reader of its own, so no image can reach another. A few are
  // read at once; the pages keep their order, and the first failing image
  // in that order decides the message, however many ran together.
  if (paths.empty()) return assemble_image_pdf({});
  const uint64_t limit = convert_size_limit(ConvertKind::Image);
  std::vector<platform::OpenedFile> files;
  for (const auto& p : paths) {
    auto file = open_within(p, limit, [](const AppError&) { return CANNOT_OPEN_IMAGE; });
    if (!file) {
      if (paths.size() < 2) return std::move(file).error();
      return AppError::invalid(naming_the_image(p, file.error().message()));
    }
    files.push_back(std::move(*file));
  }
  const size_t n = files.size();
  std::vector<std::optional<Result<PdfImage>>> pages(n);
  make_in_order(n, IMAGES_AT_ONCE, [&](size_t i) {
    extract::ReaderRequest request{
        .op = "convert_images_to_pdf", .params = {{"images", n}}, .file_bound = limit};
    request.files.push_back(std::move(files[i]));
    request.max_payload = images_pdf_answer_bytes(1);
    auto r = call_reader(request, CANNOT_OPEN_IMAGE);
    pages[i] = r ? image_page(*r) : Result<PdfImage>(std::move(r).error());
    return pages[i]->ok();
  });
  std::vector<PdfImage> done;
  done.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // The reader names a failing image among the others itself.
    if (!pages[i]->ok()) return std::move(*pages[i]).error();
    done.push_back(std::move(**pages[i]));
  }
  return assemble_image_pdf(done);
}

Result<std::vector<TempOutput>> pdf_to_images(const std::filesystem::path& path, ConvertFormat target,
                                              OutputSet& set) {
  // Opened and copied once: every batch reads the same copy, whatever the
  // name points at meanwhile, and the document is not copied again for each.
  const uint64_t limit = convert_size_limit(ConvertKind::Pdf);
  TRY_ASSIGN(auto file, open_within(path, limit, file_read_error));
  auto sealed = extract::sealed_for_readers(file, {limit});
  if (auto* refused = std::get_if<extract::CopyRefusal>(&sealed))
    return not_handed(
        extract::ReaderBreakdown{
            extract::ReaderBreakdown::Kind::NotHanded, {}, refused->os_code, refused->kind},
        limit);
  const auto& copy = std::get<platform::OpenedFile>(sealed);
  return pdf_to_images_with(
      path, target, set,
      [&copy, limit](const std::filesystem::path&, ConvertFormat t, int first) -> Result<PdfPageBatch> {
        const std::string damaged = first == 0 ? "The PDF couldn't be opened." : page_save_error(first);
        extract::ReaderRequest request{.op = "convert_pdf_pages",
                                       .params = {{"target", std::string(format_id(t))},
                                                  {"first", first},
                                                  {"max_pages", PAGE_BATCH_PAGES},
                                                  {"max_bytes", PAGE_BATCH_BYTES}},
                                       .max_payload = pdf_pages_answer_bytes(PAGE_BATCH_BYTES),
                                       .file_bound = limit};
        // Each batch hands over a descriptor of its own of the one copy.
        auto lent = platform::duplicate(copy);
        if (!lent) return AppError::invalid(file_read_error(lent.error()));
        request.files.push_back({std::move(*lent), copy.name});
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
  TRY_ASSIGN(auto request,
             request_for("convert_read_table", path, convert_size_limit(ConvertKind::Spreadsheet),
                         {{"csv", csv}}, TABLE_ANSWER_BYTES, [csv](const AppError& e) {
                           return csv ? file_read_error(e)
                                      : "The spreadsheet is damaged or not the format its name says.";
                         }));
  TRY_ASSIGN(auto r, call_reader(request, DAMAGED));
  auto sheets = decode_table(r.payload);
  if (!sheets) return AppError::invalid(std::string(DAMAGED));
  return std::move(*sheets);
}

Result<std::string> pdf_text(const std::filesystem::path& source, uint64_t limit) {
  TRY_ASSIGN(auto request, request_for("convert_pdf_text", source, limit, {{"limit", limit}},
                                       pdf_text_answer_bytes(limit), file_read_error));
  TRY_ASSIGN(auto r, call_reader(request, "This PDF has no text to save (it looks scanned)."));
  return std::move(r.payload);
}

namespace {

// A document's text from the reader: the payload, and whether the reader
// read only the start of the document.
Result<DocumentText> document_text(std::string op, const std::filesystem::path& source) {
  TRY_ASSIGN(auto request,
             request_for(std::move(op), source, convert_size_limit(ConvertKind::Document),
                         nlohmann::json::object(), DOCUMENT_TEXT_ANSWER_BYTES, office_read_error));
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
