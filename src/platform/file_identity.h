// File identity: one text that names a file independently of its name, so a
// job can tell that the file at a path is still the file it recorded, and the
// engine can tell a renamed file from a new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnel::platform {

// The identity of the file (or folder) at `path`, following symbolic links:
// "dev:MAJOR:MINOR:ino:INODE", then ":birth:SECONDS.NANOS" where the file
// system keeps a creation time, then ":gen:N" for a regular file where the
// file system keeps an inode generation number. Device and inode alone are
// not enough: ext4 hands a freed inode number to the next new file at once,
// and its birth times come from a clock that ticks only every few
// milliseconds, so a file deleted and recreated under the same name could
// pass for the old one; the generation number tells them apart. Metadata
// comes from statx; a regular file is opened read-only (never read, its
// access time untouched) to ask for the generation. One file always gives
// one text: where the generation exists but cannot be read now (no
// descriptor left, another program's lease, no permission to open), the
// identity is none, as for a path that cannot be read; only a file system
// that keeps no generation gives the text without ":gen:".
std::optional<std::string> file_identity(const std::filesystem::path& path);

// The same identity for the file open at `fd`, whatever name it has now: a
// file just created knows it is itself, even when another took its name.
std::optional<std::string> file_identity_of_open(int fd);

// What is kept of a file to tell later that it is still the same one: its
// identity, size and modification time (nanoseconds since 1970). A job keeps
// it of the file it takes, a move's record of its source.
struct FileFacts {
  std::optional<std::string> file_id;
  int64_t size = 0;
  int64_t modified_ns = 0;
};

// The file at `path` as it is now; a part that cannot be read is unknown:
// no identity, -1 for size and time.
FileFacts read_file_facts(const std::filesystem::path& path);

}  // namespace tarnel::platform
