// Sending one of the program's own files to the desktop's Trash (the
// freedesktop Trash, through GIO), so that the user can still get it back.
// A file that cannot be trashed is reported, never deleted instead.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnel::platform {

// Moves the file at `path` to the Trash. A path that does not exist or whose
// folder cannot be resolved fails with the system's error; a file the Trash
// does not take (no Trash on that file system, no permission) fails with
// "Linux couldn't move it to the Trash" and stays where it is. A symbolic
// link is trashed as the link, never its target.
Result<void> move_to_recycle_bin(const std::filesystem::path& path);

}  // namespace tarnel::platform
