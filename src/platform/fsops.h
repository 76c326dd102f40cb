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
// Other failures carry the system's error.
Result<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to);

// True when `error` says the target of a move already exists.
bool is_already_exists(const AppError& error);

// True when `b` is a regular file (not a link, folder, FIFO, ...) with exactly
// the bytes of `a`. Streams both in 64 KiB blocks and stops at the first
// difference. Errors reading either file are returned; `b` ending before the
// size it had is the error "failed to fill whole buffer".
Result<bool> files_have_same_content(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tarnel::platform
