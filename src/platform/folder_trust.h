// Whether a folder can be trusted with the user's documents: the folders the
// program files documents into and keeps originals in. As OpenSSH asks of
// the folders it reads keys from, the folder and every folder above it
// belong to the user or to root, and no other account can write in them;
// otherwise another account could move a filed document aside and put
// another at its name, and Activity, the history and undo would point at
// that one. A folder above may be open to all when its sticky bit is set
// (a shared folder such as /tmp), since then nobody but the owner moves
// what the user owns in it; the folder itself may not.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace tarnel::platform {

enum class FolderDoubt : uint8_t {
  OtherOwner,    // it belongs to an account other than the user and root
  OpenToOthers,  // another account can add, remove or rename entries in it
};

// A folder that cannot be trusted, and why: the level at fault, which may be
// one above the folder asked about.
struct DoubtedFolder {
  std::filesystem::path folder;
  FolderDoubt doubt;
};

// None when `folder` (which must exist) can be trusted: it and every level
// above it, along its path as written (".." resolved by the system after the
// link before it) and along its real path, belong to the user or root, and
// no other account can change their entries by any right
// (folder_rights.h: mode bits, the user's private group, ACLs) nor lie
// about them (a FUSE mount of another account's). A link on the way must
// belong to the user or root. A level that cannot be looked at is the
// system's error.
Result<std::optional<DoubtedFolder>> doubt_about_folder(const std::filesystem::path& folder);

// The same question of a folder that may not exist yet: of `folder` itself
// when it exists, else of the deepest level that does, as the folder the
// missing ones are to be made in (its default ACL is theirs, and it may be
// open to all when sticky). A level that cannot be looked at is no doubt
// here: making what is missing then says what is wrong.
Result<std::optional<DoubtedFolder>> doubt_about_place(const std::filesystem::path& folder);

// Makes `folder` and its missing levels (create_folders_within) and tells
// whether it can be trusted. The deepest level that exists already is
// asked first, so that nothing is made inside a folder of another user's;
// the whole is asked once made. A failure to make a level is the system's
// error.
Result<std::optional<DoubtedFolder>> make_trusted_folder(const std::filesystem::path& folder);

// Why a doubted folder is refused, naming it, written to stand inside the
// sentence of the step it refuses ("Move failed: …"): "the folder {path}
// belongs to another user", "other users can change the folder {path}".
std::string folder_doubt_text(const DoubtedFolder& doubted);

}  // namespace tarnel::platform
