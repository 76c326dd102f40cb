// Writing a whole file that the user asked for (an export, the autostart
// entry) so that the target never holds half of it: the bytes go to a new
// temporary beside the target, are synced, and only then take the target's
// name. A failed write leaves the old file as it was and no temporary behind.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace tarnel::platform {

// Creates or replaces the file at `target` with exactly `bytes`. The
// temporary is created new (O_EXCL, O_NOFOLLOW) in the target's folder, so a
// link planted there is never written through; the target itself is
// replaced, never written through either. A replaced file of the user's
// own keeps its permission bits; a new file, and one that replaces a file
// of another owner, gets 0666 less the umask. The folder is synced after
// the rename, so the new content survives a crash. Failures carry the
// system's error.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes);

// The same for a file of the program's own: the new file is 0600 whatever
// the umask and whatever the bits of the file it replaces.
Result<void> replace_private_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tarnel::platform
