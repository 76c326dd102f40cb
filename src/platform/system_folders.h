// The folders a document must never be moved into or watched in: the
// top-level system folders of a Linux system, and the real path of a folder
// as the file system resolves it, so that a link into one of them is caught.
#pragma once

#include <filesystem>
#include <optional>

namespace tarnel::platform {

// True when `path` (absolute) lies in a system folder, as written or as the
// file system resolves it: its nearest existing level with every link
// resolved, and the levels below that (not there yet) as written, so that a
// link into a system folder is caught and a folder still to be made is
// judged by where it will be. The system folders are /bin /boot /dev /etc
// /lib* /opt /proc /root /run /sbin /srv /sys /usr /var /snap /tmp, each also
// by its real path where it is a link to another folder (/bin is /usr/bin on
// merged systems); "/lib*" is every top-level entry whose name starts with
// "lib", and /lib itself. Names are compared whole, ASCII letters without
// case. Three places below them are where users' own files live, and are no
// system folders: a drive mounted under /run/media/<user>/ (udisks on Fedora,
// Arch, openSUSE), and /var/home and /var/mnt with everything in them
// (image-based desktops, where /home and /mnt are links into /var).
// /run/media itself and a user's folder there lie on /run's memory file
// system, so they stay refused, as does a path that climbs with "..".
bool in_system_folder(const std::filesystem::path& path);

// The real path (absolute, links resolved) of the nearest existing folder or
// file at or above `path`: the path itself when it exists, else its parent,
// and so on. None when nothing on the way up exists or it cannot be resolved.
std::optional<std::filesystem::path> nearest_existing_real_path(const std::filesystem::path& path);

}  // namespace tarnel::platform
