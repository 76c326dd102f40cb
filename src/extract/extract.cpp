// extract_text and read_photo_metadata of the main process: the size limits
// and text files here, every parser of outside files in a reader process.
#include "extract/extract.h"

#include <algorithm>

#include "extract/pdf_text.h"
#include "extract/photo_metadata.h"
#include "extract/reader_client.h"
#include "extract/text_decode.h"
#include "platform/file_read.h"
#include "platform/os_error.h"

namespace tarnel::extract {

namespace {

thread_local const ReaderWaitScope* wait_scope = nullptr;

// A call to a reader with the thread's wait scope told before and after.
template <class Call>
ReaderCallResult waiting_for_reader(Call call) {
  const ReaderWaitScope* scope = wait_scope;
  if (!scope) return call();
  struct Resume {
    const ReaderWaitScope* scope;
    ~Resume() {
      if (scope->after) scope->after();
    }
  };
  if (scope->before) scope->before();
  Resume resume{scope};
  return call();
}

std::string breakdown_message(FileKind kind, const ReaderBreakdown& b) {
  if (b.kind == ReaderBreakdown::Kind::Unavailable) return reader_unavailable_message(b);
  if (b.kind == ReaderBreakdown::Kind::NotHanded) {
    switch (b.refused) {
      case CopyRefusal::Kind::TooLarge:
        if (auto message = size_limit_message(kind, ~0ull)) return *message;
        break;
      case CopyRefusal::Kind::Short:
        return std::string(MEMORY_SHORT_MESSAGE);
      case CopyRefusal::Kind::FileSizeLimit:
        return std::string(FILE_SIZE_LIMIT_MESSAGE);
      case CopyRefusal::Kind::Unreadable:
        return open_failure_message(kind, platform::os_error(b.os_code));
    }
    return damaged_message(kind);
  }
  // A file that took too long is no damaged file: the user may find the
  // document whole and wonder at the program.
  if (b.kind == ReaderBreakdown::Kind::TimedOut) return timed_out_message(kind);
  return damaged_message(kind);
}

// Whether the breakdown is memory refused for now, which passes.
bool copy_passes(const ReaderBreakdown& b) {
  return b.kind == ReaderBreakdown::Kind::NotHanded && b.refused == CopyRefusal::Kind::Short;
}

}  // namespace

ReaderWaitScope::ReaderWaitScope(std::function<void()> b, std::function<void()> a)
    : before(std::move(b)), after(std::move(a)) {
  wait_scope = this;
}

ReaderWaitScope::~ReaderWaitScope() {
  wait_scope = nullptr;
}

std::chrono::milliseconds reader_time_limit(uint64_t size) {
  // Opening the libraries and a page of OCR take a few seconds on a busy
  // machine; what takes longer grows with the file (pages, pixels, cells).
  constexpr uint64_t kBaseMs = 15'000;
  constexpr uint64_t kMsPerMiB = 15'000;
  constexpr uint64_t kMostMs = 120'000;
  const uint64_t grown = size / (1 << 10) * kMsPerMiB / (1 << 10);
  return std::chrono::milliseconds(std::min(kMostMs, kBaseMs + grown));
}

uint64_t size_limit(FileKind kind) {
  switch (kind) {
    case FileKind::Pdf:
      return PDF_SIZE_LIMIT;
    case FileKind::Word:
    case FileKind::Presentation:
    case FileKind::Spreadsheet:
    case FileKind::Image:
      return OFFICE_SIZE_LIMIT;
    case FileKind::Text:
    case FileKind::Csv:
      break;
  }
  return TEXT_READ_LIMIT;
}

std::optional<std::string> size_limit_message(FileKind kind, uint64_t size) {
  switch (kind) {
    case FileKind::Pdf:
      if (size > PDF_SIZE_LIMIT) return "PDF is larger than 64 MB; skipped to protect performance.";
      break;
    case FileKind::Word:
    case FileKind::Presentation:
    case FileKind::Spreadsheet:
      if (size > OFFICE_SIZE_LIMIT) return "The file is larger than 40 MB; skipped to protect performance.";
      break;
    case FileKind::Image:
      if (size > OFFICE_SIZE_LIMIT) return "The image is too large to read.";
      break;
    case FileKind::Text:
    case FileKind::Csv:
      break;
  }
  return std::nullopt;
}

std::string open_failure_message(FileKind kind, const AppError& error) {
  switch (kind) {
    case FileKind::Spreadsheet:
      return "The spreadsheet is damaged or not the format its name says.";
    case FileKind::Image:
      return error.display();
    default:
      return "could not read file: " + error.display();
  }
}

std::string timed_out_message(FileKind kind) {
  if (kind == FileKind::Image) return "OCR failed: the image took too long to read";
  return std::string(FILE_TIMED_OUT_MESSAGE);
}

std::string damaged_message(FileKind kind) {
  switch (kind) {
    case FileKind::Pdf:
      return PDF_DAMAGED_MESSAGE;
    case FileKind::Word:
    case FileKind::Presentation:
      return "The document is damaged and could not be read.";
    case FileKind::Spreadsheet:
      return "The spreadsheet is damaged and could not be read.";
    case FileKind::Image:
      return "OCR failed: the image appears to be damaged and could not be read";
    case FileKind::Text:
    case FileKind::Csv:
      return "could not read file: the reader stopped on this file";
  }
  return PDF_DAMAGED_MESSAGE;
}

ExtractOutcome extract_text(const std::filesystem::path& path, FileKind kind, uint64_t size,
                            std::string_view language) {
  return extract_text(path, kind, size, default_reader_pool(), language);
}

ExtractOutcome extract_text(const std::filesystem::path& path, FileKind kind, uint64_t size, ReaderPool& pool,
                            std::string_view language) {
  if (auto message = size_limit_message(kind, size)) return ExtractFailure{*message};
  // The file is opened here and handed to the reader as it is: what the
  // reader reads is what was opened, whatever the name points at later.
  auto file = platform::open_for_parsing(path);
  if (!file.ok()) return ExtractFailure{open_failure_message(kind, file.error())};
  if (kind == FileKind::Text || kind == FileKind::Csv) {
    // Decoding text is our own code on at most 1 MiB: no helper needed.
    auto bytes = platform::read_opened(*file, TEXT_READ_LIMIT);
    if (!bytes.ok()) return ExtractFailure{"could not read file: " + bytes.error().display()};
    return ExtractedText{truncate_text(decode_text_bytes(*bytes, language)), false};
  }
  // The bound holds for what is handed, as it is now: the caller's size
  // may be the name's of a moment ago.
  auto opened_size = platform::opened_size(file->fd);
  if (!opened_size.ok()) return ExtractFailure{open_failure_message(kind, opened_size.error())};
  if (auto message = size_limit_message(kind, *opened_size)) return ExtractFailure{*message};
  ReaderRequest request{.op = "extract_text",
                        .params = {{"kind", static_cast<int>(kind)}, {"size", *opened_size}},
                        .max_payload = EXTRACT_ANSWER_BYTES,
                        .file_bound = size_limit(kind)};
  request.files.push_back(std::move(*file));
  auto answer = waiting_for_reader(
      [&] { return pool.call(request, std::min(reader_time_limit(*opened_size), pool.timeout())); });
  if (auto* b = std::get_if<ReaderBreakdown>(&answer))
    return ExtractFailure{breakdown_message(kind, *b), copy_passes(*b)};
  auto& response = std::get<ReaderResponse>(answer);
  if (!response.ok) return ExtractFailure{response.message};
  const bool used_ocr = is_true_member(response.result, "used_ocr");
  // Page counts from a reader are believed only when they make sense
  // together; otherwise the text is taken as of no pages.
  int pages_read = page_number_member(response.result, "pages_read");
  int page_count = page_number_member(response.result, "page_count");
  if (pages_read > page_count) pages_read = page_count = 0;
  // The reader capped the text already; cap again so a confused reader
  // cannot hand the pipeline more than the limit.
  return ExtractedText{truncate_text(std::move(response.payload)), used_ocr, pages_read, page_count};
}

std::optional<PhotoMetadata> read_photo_metadata(const std::filesystem::path& path) {
  // EXIF sits at a file's start, whatever its size: a reader that takes
  // long over it is stuck.
  auto file = platform::open_for_parsing(path);
  if (!file.ok()) return std::nullopt;
  // Camera data sits in a photo's head: a larger file is read that far, and
  // costs no more than an image's bound in memory whatever its length.
  ReaderRequest request{.op = "photo_metadata", .file_bound = OFFICE_SIZE_LIMIT, .file_head = true};
  request.files.push_back(std::move(*file));
  auto answer = waiting_for_reader([&] {
    auto& pool = default_reader_pool();
    return pool.call(request, std::min(reader_time_limit(0), pool.timeout()));
  });
  auto* response = std::get_if<ReaderResponse>(&answer);
  if (!response || !response->ok) return std::nullopt;
  return photo_metadata_from_json(response->result);
}

}  // namespace tarnel::extract
