// Writing the files the program makes itself: exports and the copies of a
// year export. Nothing here ever writes into a file it did not create: new
// files are created with O_EXCL|O_NOFOLLOW (a name that exists, also as a
// link planted there, is refused with EEXIST), and a file that replaces an
// older one is written in full beside it first, so a failed write leaves the
// older file as it was.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "platform/file_read.h"

namespace tarnel::platform {

// Writes `content` to a hidden temporary in the folder of `path`, syncs it
// and renames it over `path` (replacing a file there), then syncs the folder.
// On any failure the temporary is removed and whatever was at `path` stays.
Result<void> replace_file(const std::filesystem::path& path, std::string_view content);

// Creates the folder `path` (its parent must exist). True when it was
// created, false when something of that name already exists; any other
// failure is the system's error.
Result<bool> create_folder(const std::filesystem::path& path);

// Creates a new, empty file for writing. An existing name fails with EEXIST
// (see is_already_exists in fsops.h), a link at the name too.
Result<UniqueFd> create_new_file(const std::filesystem::path& path);

// Writes all of `data` to `fd`, retrying short and interrupted writes.
Result<void> write_all(int fd, std::string_view data);

// Copies everything from `from`'s position to its end into `to`.
Result<void> copy_data(int from, int to);

// Flushes the file's data to the disk, then closes it; either failure is
// the system's error (a close can report a write that failed late).
Result<void> sync_and_close(UniqueFd fd);

}  // namespace tarnel::platform
