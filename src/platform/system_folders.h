// The folders a document must never be moved into or watched in: the
// top-level system folders of a Linux system, and the real path of a folder
// as the file system resolves it, so that a link into one of them is caught.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace tarnel::platform {

// /bin /boot /dev /etc /lib* /opt /proc /root /run /sbin /srv /sys /usr /var
// /snap /tmp, each also by its real path where it is a link to another
// folder (/bin is /usr/bin on merged systems). "/lib*" is every top-level
// entry whose name starts with "lib", and /lib itself.
std::vector<std::filesystem::path> system_folders();

// The real path (absolute, links resolved) of the nearest existing folder or
// file at or above `path`: the path itself when it exists, else its parent,
// and so on. None when nothing on the way up exists or it cannot be resolved.
std::optional<std::filesystem::path> nearest_existing_real_path(const std::filesystem::path& path);

}  // namespace tarnel::platform
