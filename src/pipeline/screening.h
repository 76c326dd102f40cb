// Screening: before the pipeline reads a document it decides whether the file
// may be touched at all and what kind of file it is, from the path's own
// metadata (links, folders, devices and FIFOs, hidden files), the recorded
// size, and the first bytes together with the extension. Content decides
// first; the extension only chooses between kinds that share a container
// (ZIP, the old Office compound file, plain text). Also the separate decision
// whether, and as what, a file can be converted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "convert/formats.h"
#include "extract/file_kind.h"

namespace tarnel::pipeline {

// How many first bytes screening and conversion look at.
inline constexpr uint64_t kHeadBytes = 4096;

// The phrase for "The file {}; left unchanged." when the path itself (not
// what a link points to) must not be processed: "is a symbolic link", "is not
// a regular file" (folders, FIFOs, sockets, devices), "is hidden or a system
// file" (a name starting with "."). `status` is the path's own status
// (std::filesystem::symlink_status).
std::optional<std::string_view> screen_file_attributes(const std::filesystem::path& path,
                                                       std::filesystem::file_status status);

// The text after the last "." of the file name, ASCII lower-cased; empty for
// a name without a dot or whose only dot is its first character.
std::string file_extension(const std::filesystem::path& path);

// True for the first bytes of a JPEG, PNG, TIFF, GIF, WebP, AVIF/HEIF or BMP.
bool looks_like_image(std::string_view head);

// The kind of the file from its first bytes (`head`, at most kHeadBytes) and
// its extension, or why it is refused. Nothing is opened here.
std::variant<extract::FileKind, extract::FileKindRejection> screen_file_kind(
    const std::filesystem::path& path, std::string_view head);

// The result of screening a file at the start of processing: a kind to read,
// or the reason the job is skipped (with the refused kind's label when the
// content decided).
struct Screening {
  std::optional<extract::FileKind> kind;
  std::string reason;
  std::optional<std::string> label;
};

// Screens the file at `path` in order: its own metadata, then the size the
// job recorded (`expected_size`; 0 is "The file is empty."), then its first
// bytes. Reading the metadata or the head fails with the Io error.
Result<Screening> screen_file(const std::filesystem::path& path, uint64_t expected_size);

// A file as a conversion source: its kind and its own format where it is one
// of the conversion targets.
struct ConvertSource {
  convert::ConvertKind kind;
  convert::CurrentFormat format;
  bool operator==(const ConvertSource&) const = default;
};

// The conversion source the file at `path` is, or none when it cannot be
// converted (or cannot be read). Reads its first kHeadBytes.
std::optional<ConvertSource> detect_convert_kind(const std::filesystem::path& path);

}  // namespace tarnel::pipeline
