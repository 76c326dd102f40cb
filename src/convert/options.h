// The conversion offers for a selection of files on the page: each file's
// kind and formats, the formats that suit the whole selection, and whether
// the selection can become one PDF. Files are only read far enough to know
// their kind; nothing is written.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "convert/formats.h"
#include "convert/source_kind.h"

namespace tarnel::convert {

// A target offered to the page: {"id", "label", "ext"}, ext equal to the id.
struct TargetFormat {
  ConvertFormat id;
  std::string_view label;
  std::string_view ext;
  bool operator==(const TargetFormat&) const = default;
};
TargetFormat target_format(ConvertFormat format);

// Why a file has no kind: advice for a selection ("convert them
// separately") is wrong for a path that names nothing any more, or a
// folder, so the page is told which of these it is.
enum class NotConvertible {
  None,    // it has a kind
  Gone,    // nothing is at the path (moved or deleted since it was chosen)
  Folder,  // a folder, not a file
  Other,   // a file of no kind that converts, or one that cannot be read
};

struct ConvertFileOption {
  std::string path;                 // as given, as text
  std::string name;                 // its file name, empty when it has none
  std::optional<ConvertKind> kind;  // none: the file cannot be converted
  std::vector<TargetFormat> formats;
  NotConvertible why = NotConvertible::None;
};

struct ConvertOptions {
  std::vector<ConvertFileOption> files;
  std::vector<TargetFormat> common;
  bool one_pdf = false;
};

// The offers for `paths`, each file examined once (detect_convert_kind).
ConvertOptions convert_options(std::span<const std::filesystem::path> paths);

// The next of `candidates` (consumed from the front) that every file can be
// converted to or already is in, and at least one file can be converted to;
// none when the candidates run out. `files` are (kind, current format).
std::optional<TargetFormat> next_common_target(std::span<const ConvertFormat>& candidates,
                                               std::span<const ConvertSource> files);

// Writes `key`: [{"id", "label", "ext"}, ...] into `object`.
void json_entry_targets(nlohmann::ordered_json& object, std::string_view key,
                        std::span<const TargetFormat> list);

// {"files": [{"path", "name", "kind", "formats", "problem"}], "common": [...],
// "onePdf"}; "problem" is null for a file with a kind, else "gone", "folder"
// or "other".
nlohmann::ordered_json convert_options_json(const ConvertOptions& options);

// One path per text of the page, unchanged and in order.
std::vector<std::filesystem::path> to_path_list(std::span<const std::string> texts);

}  // namespace tarnel::convert
