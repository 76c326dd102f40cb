// File identity: one text that names a file independently of its name, so a
// job can tell that the file at a path is still the file it recorded, and the
// engine can tell a renamed file from a new one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarnel::platform {

// The identity of the file (or folder) at `path`, following symbolic links:
// "dev:MAJOR:MINOR:ino:INODE:birth:SECONDS.NANOS", or without the birth part
// where the file system keeps no creation time. The birth time matters: ext4
// hands a freed inode number to the next new file at once, and without it a
// file deleted and recreated under the same name would pass for the old one.
// The file is never opened (statx reads only metadata). None when the path
// cannot be read.
std::optional<std::string> file_identity(const std::filesystem::path& path);

}  // namespace tarnel::platform
