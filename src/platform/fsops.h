// Moving users' files without ever replacing one, and recognising a second
// copy of a file by its bytes. Every rename and move of a document goes
// through move_file: a plain rename(2) silently replaces the target, which
// would destroy another document.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnel::platform {

// Moves or renames one file. Never replaces anything at `to`: an existing
// target fails with EEXIST ("File exists (os error 17)"), see
// is_already_exists. Within one file system this is one atomic no-replace
// rename. Across file systems the file is copied to a hidden temporary in the
// target folder (content, mode and times), synced, renamed into place without
// replacing, the folder synced, and only then is the source removed; on any
// failure the source stays and the copy goes, so the final name never holds a
// partial file. The folders are synced, so the move survives a crash.
// Right before the source is removed, its name must still hold the very file
// that was copied, with the size and modification time it had when the copy
// began; otherwise (a save renamed over it, an append) the placed copy is
// removed and the move fails with EBUSY, so the newest version stays at the
// source. Other failures carry the system's error.
Result<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the hidden temporaries that interrupted moves to `to` left in its
// folder (a crash between the copy and its placing leaves a full-size copy).
// Their names are made from `to`'s name: no other file is touched, a
// temporary of a move to another name neither. Returns how many went.
int remove_move_temporaries(const std::filesystem::path& to);

// True when `error` says the target of a move already exists.
bool is_already_exists(const AppError& error);

// True when `b` is a regular file (not a link, folder, FIFO, ...) with exactly
// the bytes of `a`. Streams both in 64 KiB blocks and stops at the first
// difference. Errors reading either file are returned; `b` ending before the
// size it had is the error "failed to fill whole buffer".
Result<bool> files_have_same_content(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tarnel::platform
