// Where file systems are mounted: a folder made where a disk or a share
// belongs while it is unplugged or unmounted lands on the system disk, and
// when the disk returns it hides that folder (or sits beside it), so the
// documents filed there look lost. The folder creation of the rename step
// asks here before it makes the first missing level of a destination.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarnel::platform {

// What the check reads: /proc/self/mountinfo, /etc/fstab and the user's
// name, so a test can give its own.
struct MountTables {
  std::string mountinfo;
  std::string fstab;
  std::string user;
};

// The tables of this system and the current user's name (empty texts where
// one cannot be read).
MountTables read_mount_tables();

// True when `level`, a folder that does not exist yet, must not be created
// because a file system belongs there: it is one of /media, /media/<user>,
// /run/media/<user> or /mnt or lies directly under one, or at or inside a mount point
// that /etc/fstab lists and that has nothing mounted now. Paths are compared
// as written (absolute, "." and ".." resolved lexically).
bool is_where_a_drive_belongs(const std::filesystem::path& level, const MountTables& tables);

// True when `path` lies on a drive that is not there now: at or below the
// drive's folder in one of the places above (the first level under /media,
// /media/<user>, /run/media/<user> or /mnt) or at or inside a mount point
// that /etc/fstab lists, with nothing mounted on that folder and the folder
// missing or empty. A stick pulled without unmounting, or whose folder the
// system leaves behind, is such a drive: what was on it is not gone, only
// away. A folder there that the file itself was on, by `recorded` (the
// identity kept of the file, file_identity.h, whose device says which file
// system held it), is a plain folder of the system disk: a file that left it
// is gone from there, not away on a drive. Reads the folder's entries; paths
// are compared as written.
bool is_on_missing_drive(const std::filesystem::path& path, const MountTables& tables,
                         const std::optional<std::string>& recorded = std::nullopt);

}  // namespace tarnel::platform
