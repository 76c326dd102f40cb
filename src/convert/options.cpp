// Conversion offers for the page, computed from one look at each file.
#include "convert/options.h"

#include <algorithm>

#include "common/utf8.h"

namespace tarnel::convert {

namespace fs = std::filesystem;

namespace {

bool contains(const std::vector<ConvertFormat>& list, ConvertFormat format) {
  return std::find(list.begin(), list.end(), format) != list.end();
}

std::vector<TargetFormat> targets_of(const std::vector<ConvertFormat>& formats) {
  std::vector<TargetFormat> list;
  list.reserve(formats.size());
  for (ConvertFormat format : formats) list.push_back(target_format(format));
  return list;
}

// Why the file at `path` gave no kind, from one look at what the path names
// now (a link itself, never what it points to, as the kind was read).
NotConvertible why_not_convertible(const fs::path& path) {
  // Taking the error code keeps this from throwing. A look that fails for a reason other than
  // absence, such as a folder that denies access, matches neither test below and ends as Other.
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return NotConvertible::Gone;
  if (status.type() == fs::file_type::directory) return NotConvertible::Folder;
  return NotConvertible::Other;
}

// None would also give "other" here; convert_options_json tests for None first and writes null
// instead.
std::string_view problem_id(NotConvertible why) {
  switch (why) {
    case NotConvertible::Gone:
      return "gone";
    case NotConvertible::Folder:
      return "folder";
    default:
      return "other";
  }
}

}  // namespace

TargetFormat target_format(ConvertFormat format) {
  return {format, format_label(format), format_id(format)};
}

// The caller's span is advanced in place, so calling again with the same span resumes after the
// last match. convert_options loops on this until it gets nullopt.
std::optional<TargetFormat> next_common_target(std::span<const ConvertFormat>& candidates,
                                               std::span<const ConvertSource> files) {
  while (!candidates.empty()) {
    const ConvertFormat candidate = candidates.front();
    // Dropped before it is tested, so a candidate is passed over once whether it matches or not,
    // and the loop must end.
    candidates = candidates.subspan(1);
    bool all_suit = true;
    // Without this, a format that every file is already in and none can be converted to would be
    // offered. It also makes an empty `files` give nullopt, as all_suit alone would stay true.
    bool any_converts = false;
    for (const ConvertSource& file : files) {
      const bool converts = contains(target_formats(file.kind, file.format), candidate);
      any_converts = any_converts || converts;
      // A file already in the candidate format doesn't rule it out: for a jpg and a png, png
      // passes if the jpg can become one.
      if (!converts && file.format != candidate) {
        all_suit = false;
        break;
      }
    }
    if (all_suit && any_converts) return target_format(candidate);
  }
  return std::nullopt;
}

ConvertOptions convert_options(std::span<const fs::path> paths) {
  ConvertOptions options;
  std::vector<ConvertSource> sources;
  bool all_convertible = true;
  bool all_images = true;
  for (const fs::path& path : paths) {
    ConvertFileOption entry;
    // Text for the page only; the file itself is examined through the original `path`.
    entry.path = utf8_lossy(path.native());
    entry.name = utf8_lossy(path.filename().native());
    if (const auto source = detect_convert_kind(path)) {
      entry.kind = source->kind;
      entry.formats = targets_of(target_formats(source->kind, source->format));
      sources.push_back(*source);
      all_images = all_images && source->kind == ConvertKind::Image;
    } else {
      entry.why = why_not_convertible(path);
      all_convertible = false;
      all_images = false;
    }
    options.files.push_back(std::move(entry));
  }
  // `sources` lacks the files without a kind, so formats common to it would not speak for the
  // whole selection.
  if (!paths.empty() && all_convertible) {
    // The shared formats come out in the order of ALL_FORMATS, whatever the order of the files.
    std::span<const ConvertFormat> candidates(ALL_FORMATS);
    while (auto next = next_common_target(candidates, sources)) options.common.push_back(*next);
  }
  // Paths are counted, not distinct files: the same image given twice is enough.
  options.one_pdf = paths.size() >= 2 && all_images;
  return options;
}

// An existing `key` is overwritten, and an empty list is written as [] rather than left out.
void json_entry_targets(nlohmann::ordered_json& object, std::string_view key,
                        std::span<const TargetFormat> list) {
  auto array = nlohmann::ordered_json::array();
  for (const TargetFormat& target : list) {
    nlohmann::ordered_json entry;
    entry["id"] = std::string(format_id(target.id));
    entry["label"] = std::string(target.label);
    entry["ext"] = std::string(target.ext);
    array.push_back(std::move(entry));
  }
  object[std::string(key)] = std::move(array);
}

nlohmann::ordered_json convert_options_json(const ConvertOptions& options) {
  auto files = nlohmann::ordered_json::array();
  for (const ConvertFileOption& file : options.files) {
    nlohmann::ordered_json entry;
    entry["path"] = file.path;
    entry["name"] = file.name;
    entry["kind"] = file.kind ? nlohmann::ordered_json(std::string(kind_label(*file.kind)))
                              : nlohmann::ordered_json(nullptr);
    json_entry_targets(entry, "formats", file.formats);
    // Agrees with a null "kind" because convert_options sets `why` only for files that gave no
    // kind.
    entry["problem"] = file.why == NotConvertible::None
                           ? nlohmann::ordered_json(nullptr)
                           : nlohmann::ordered_json(std::string(problem_id(file.why)));
    files.push_back(std::move(entry));
  }
  nlohmann::ordered_json json;
  json["files"] = std::move(files);
  json_entry_targets(json, "common", options.common);
  json["onePdf"] = options.one_pdf;
  return json;
}

std::vector<fs::path> to_path_list(std::span<const std::string> texts) {
  return std::vector<fs::path>(texts.begin(), texts.end());
}

}  // namespace tarnel::convert
