// The kinds of file that extraction reads, decided by screening from a file's
// name and first bytes, and the refusal screening returns for a file it leaves
// unchanged. The pipeline records a job's file kind as the kind's label.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::extract {

enum class FileKind : uint8_t {
  Pdf = 0,
  Text = 1,
  Csv = 2,
  Word = 3,
  Spreadsheet = 4,
  Presentation = 5,
  Image = 6,
};

// "PDF", "Text", "CSV", "Word", "Excel", "PowerPoint" or "Image".
std::string_view label(FileKind kind);

// The kind whose label is `text`, for reading a recorded kind back.
std::optional<FileKind> file_kind_from_label(std::string_view text);

// Why screening left a file unchanged. `label` names the kind of file refused
// ("Program", "Archive", "Office" or "Unknown") and is recorded as the job's
// file kind; `message` is the one sentence recorded as the job's reason.
struct FileKindRejection {
  std::string message;
  std::string label;
  bool operator==(const FileKindRejection&) const = default;
};

// A refusal with the given message and kind label.
FileKindRejection make_rejection(std::string_view label, std::string_view message);

}  // namespace tarnel::extract
