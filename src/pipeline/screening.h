// Screening: before the pipeline reads a document it decides whether the file
// may be touched at all and what kind of file it is, from the path's own
// metadata (links, folders, devices and FIFOs, hidden files), the recorded
// size, and the first bytes together with the extension. Content decides
// first; the extension only chooses between kinds that share a container
// (ZIP, the old Office compound file, plain text). The signature tests live
// in extract/file_signature.h and conversion's detection in
// convert/source_kind.h; both are named here for the pipeline's callers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "convert/source_kind.h"
#include "extract/file_kind.h"
#include "extract/file_signature.h"

namespace tarnel::pipeline {

// The signature helpers and conversion's detection, under the names the
// pipeline's code uses.
using convert::ConvertSource;
using convert::detect_convert_kind;
using extract::file_extension;
using extract::kHeadBytes;
using extract::looks_like_image;

// The phrase for "The file {}; left unchanged." when the path itself (not
// what a link points to) must not be processed: "is a symbolic link", "is not
// a regular file" (folders, FIFOs, sockets, devices), "is hidden or a system
// file" (a name starting with "."). `status` is the path's own status
// (std::filesystem::symlink_status).
std::optional<std::string_view> screen_file_attributes(const std::filesystem::path& path,
                                                       std::filesystem::file_status status);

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

}  // namespace tarnel::pipeline
