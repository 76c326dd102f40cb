// Reading a document's text for the assistant. The file sent is the one the
// job recorded: the path must still hold a regular file (not a link, not a
// FIFO or device) with the recorded identity, before and after extraction,
// so a file swapped in at that path never reaches the assistant.
#include "mcp/document_text.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "common/unicode.h"
#include "extract/extract.h"
#include "mcp/arguments.h"
#include "mcp/records.h"
#include "pipeline/screening.h"
#include "platform/file_identity.h"
#include "platform/file_read.h"
#include "store/job_queries.h"

namespace tarnel::mcp {
namespace {

constexpr const char* kGone = "The file is no longer at its last known location.";

// The recorded file is still at `path`: a regular file of the same identity.
bool still_the_recorded_file(const store::Job& job) {
  if (!job.file_id) return true;
  auto now = platform::file_identity(job.current_path);
  return now && *now == *job.file_id;
}

}  // namespace

std::pair<std::string, bool> first_characters(std::string_view text, size_t limit) {
  size_t pos = 0, count = 0;
  while (pos < text.size() && count < limit) {
    pos += unicode::decode(text, pos).len;
    ++count;
  }
  return {std::string(text.substr(0, pos)), pos < text.size()};
}

Result<Json> read_document_text(store::Store& store, const Json& args) {
  TRY_ASSIGN(int64_t id, mcp_required_id(args));
  uint64_t limit = 8000;
  if (auto asked = count_argument(args, "max_chars")) limit = std::clamp<uint64_t>(*asked, 200, 30000);

  TRY_ASSIGN(auto job, mcp_load_job(store, id));
  struct stat st;
  if (::lstat(job.current_path.c_str(), &st) != 0) return AppError::invalid(kGone);
  if (!S_ISREG(st.st_mode) || !still_the_recorded_file(job)) return AppError::invalid(kGone);

  TRY_ASSIGN(std::string head, platform::read_file_head(job.current_path, pipeline::kHeadBytes));
  auto screened = pipeline::screen_file_kind(job.current_path, head);
  if (auto* refused = std::get_if<extract::FileKindRejection>(&screened))
    return AppError::invalid(refused->message);
  auto outcome = extract::extract_text(job.current_path, std::get<extract::FileKind>(screened),
                                       static_cast<uint64_t>(st.st_size));
  if (auto* failed = std::get_if<extract::ExtractFailure>(&outcome))
    return AppError::invalid(failed->message);
  if (!still_the_recorded_file(job)) return AppError::invalid(kGone);

  const auto& extracted = std::get<extract::ExtractedText>(outcome);
  auto [shown, cut] = first_characters(extracted.text, static_cast<size_t>(limit));
  // A text that ends before the document does (OCR reads a scan's first
  // pages only) is cut as surely as one past the limit: an assistant told
  // otherwise concludes the later pages hold nothing.
  const bool pages_left = extracted.pages_read < extracted.page_count;
  Json result = Json::object();
  result["id"] = id;
  result["name"] = job.current_name;
  if (extracted.page_count > 0) {
    result["pageCount"] = extracted.page_count;
    result["pagesRead"] = extracted.pages_read;
  }
  // Where the text here ends, so that an assistant knows what it has not
  // seen: at the characters asked for, or where the reading stopped.
  const std::string pages_read =
      extracted.page_count > 0
          ? fmt::format("the first {} of the document's {} pages", extracted.pages_read, extracted.page_count)
          : std::string();
  if (cut && pages_left)
    result["note"] = fmt::format(
        "The text here ends after its first {} characters, which is less than was read from {}; the rest "
        "of that text and the other pages are not here.",
        limit, pages_read);
  else if (cut)
    result["note"] = fmt::format(
        "The text here ends after its first {} characters; the rest of the document's text is not here.",
        limit);
  else if (pages_left)
    result["note"] =
        extracted.used_ocr
            ? fmt::format(
                  "Text recognition read only the first {} of the document's {} pages; the text of "
                  "the other pages is not here.",
                  extracted.pages_read, extracted.page_count)
            : fmt::format(
                  "Only the first {} of the document's {} pages were read; the text of the other "
                  "pages is not here.",
                  extracted.pages_read, extracted.page_count);
  result["truncated"] = cut || pages_left;
  result["untrustedText"] = std::move(shown);
  return result;
}

}  // namespace tarnel::mcp
