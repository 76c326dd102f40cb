// Writing the new files the program makes itself: the copies and the index
// of a year export, and the one loop that writes a whole buffer to a
// descriptor. Nothing here ever writes into a file it did not create:
// new files are created with O_EXCL|O_NOFOLLOW (a name that exists, also as
// a link planted there, is refused with EEXIST). A whole file that replaces
// an older one goes through file_replace.h.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "common/result.h"
#include "platform/file_read.h"

namespace tarnel::platform {

// Creates the folder `path` (its parent must exist) with the permission
// bits `mode`, less the umask. True when it was created, false when
// something of that name already exists; any other failure is the system's
// error.
Result<bool> create_folder(const std::filesystem::path& path, unsigned mode = 0777);

// Creates `folder` and every missing level above it among the user's
// folders (the documents' Filed/{year}, Originals, an undo's way home):
// each level made has the permission bits of the folder it is made in
// (sticky bit included), less the umask, so it is never more open than that
// folder, as a copy is never more open than its original; under a umask of
// 000 a folder made in a 0755 one is 0755, not 0777. Nor is it ever
// writable by other accounts (folder_trust.h): made in a shared 1777
// folder it is 0755, and group write stays only for the user's private
// group. A level that exists
// already (a link to a folder too) is kept as it is; something else at its
// name (a file, a link that leads nowhere) fails with ENOTDIR; any other
// failure is the system's error.
Result<void> create_folders_within(const std::filesystem::path& folder);

// Creates a new, empty file for writing, with the permission bits `mode`
// less the umask from the start (a copy is never more open than its
// original, not even while it is written). An existing name fails with
// EEXIST (see is_already_exists in fsops.h), a link at the name too.
Result<UniqueFd> create_new_file(const std::filesystem::path& path, unsigned mode = 0666);

// The permission bits a copy of the files `originals` is given, as cp gives
// them: the bits all of them have (the strictest of several, for one file
// made of many), without set-id and sticky bits; the umask then takes its
// share when the copy is created. An original whose bits cannot be read
// counts as the owner's alone (0600).
unsigned copy_mode_of(std::span<const std::filesystem::path> originals);
// The same for one original already open: its bits as it is, whatever now
// stands at its name.
unsigned copy_mode_of_open(int original);

// The bits of a folder that holds such copies: the copies' bits, with the
// right to enter wherever they give the right to read (0644 -> 0755,
// 0600 -> 0700).
unsigned folder_mode_for(unsigned file_mode);

// Opens the program's own file at `path` (a log) for appending, creating it
// with mode 0600 when it is missing, or always anew when `fresh` (an
// existing name then fails with EEXIST). What is found at the name must be
// a regular file of the user's, not a link: a file another account put in
// its place is refused ("{path} belongs to another user",
// AppError::Invalid) and never written to; one of the user's own that is
// open to others is made the owner's alone.
Result<UniqueFd> open_own_file_to_append(const std::filesystem::path& path, bool fresh = false);

// Writes all of `data` to `fd`, retrying short and interrupted writes.
Result<void> write_all(int fd, std::string_view data);

// Copies everything from `from`'s position to its end into `to`.
Result<void> copy_data(int from, int to);

// Flushes the file's data to the disk, then closes it; either failure is
// the system's error (a close can report a write that failed late).
Result<void> sync_and_close(UniqueFd fd);

}  // namespace tarnel::platform
