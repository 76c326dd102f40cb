// Who besides the user can change the entries of a folder: every road a
// write right takes on Linux, not only the mode bits. The group's bits, an
// access ACL's named users and groups (within its mask), a default ACL that
// the folders the program makes inside would inherit, and a FUSE mount,
// whose every answer (lstat's owner and bits too) is what its mounting
// account wants it to be.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tarnel::platform {

// True when the group `gid` gives nobody but `owner` anything: it lists no
// member but the owner (and, listing none, is the owner's own group), and no
// other account has it as its own (primary) group. That is a user private
// group, which Debian gives every account with a umask of 002: group write
// then is the owner's alone. A group that cannot be looked up counts as
// shared.
bool group_is_owners_alone(gid_t gid, uid_t owner);

// What a folder is to the program: one it works in, or one it is about to
// make folders in, which then inherit its default ACL.
enum class FolderUse : uint8_t { Holds, MakesLevelsIn };

// The FUSE mounts of the process's mount table and the account that mounted
// each (its "user_id=" option).
struct FuseMount {
  dev_t device;
  uid_t mounter;
};
std::vector<FuseMount> fuse_mounts_in(std::string_view mountinfo);
// The table of this process (/proc/self/mountinfo); none when unreadable.
std::vector<FuseMount> read_fuse_mounts();

// True when the folder `level` (not a link; `st` its lstat) lies on a FUSE
// mount that an account other than the user and root mounted.
bool on_foreign_fuse_mount(const struct stat& st, const std::vector<FuseMount>& mounts);

// True when an account other than the user (and root) can add, remove or
// rename entries of the folder `level` (not a link; `st` its lstat): other
// write; group write (the ACL's owning group within its mask, when it has
// one) unless the group is the user's alone; an ACL entry of a named user
// other than the user or of a named group not the user's alone that, within
// the mask, allows write; and for MakesLevelsIn the same of its default
// ACL. An ACL that cannot be read or does not read as one counts as open;
// a file system without ACLs has none.
Result<bool> others_can_change(const std::filesystem::path& level, const struct stat& st, FolderUse use);

// The same judgement of an ACL's bytes as the system keeps them (the
// "system.posix_acl_access" or "system.posix_acl_default" attribute).
bool acl_lets_others_write(std::string_view acl, gid_t owning_group);

}  // namespace tarnel::platform
