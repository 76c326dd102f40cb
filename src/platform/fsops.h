// Moving users' files without ever replacing one, and recognising a second
// copy of a file by its bytes. Every rename and move of a document goes
// through move_file: a plain rename(2) silently replaces the target, which
// would destroy another document. The start-up settlement of a move cut off
// is in move_settle.h, the seams through which tests stage a move in
// move_seams.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace tarnel::platform {

// What a move did, as a value: every caller records the path the document
// has now from `path`, and tells the user from `kind` and `why`; the texts
// are for people only.
struct MoveOutcome {
  enum class Kind {
    // The document is at `to`.
    Moved,
    // The document is at `to`; what a program wrote to it as it was moved
    // could not go back beside the source and is a second version at `kept`,
    // beside `to`.
    MovedWritesKept,
    // The document is at `to`; what a program wrote to it as it was moved
    // could be kept on neither side, for the reason `why`.
    MovedWritesLost,
    // Not moved: the document is beside the source at `path`, under its own
    // name or a free numbered one beside it ("report (2).pdf", when a save
    // took its name meanwhile), perhaps as a copy with an identity of its own
    // (one that holds what a late writer wrote). `why` says why it did not
    // move: its cause is AppError::Cause::ChangedWhileMoved when the source
    // changed, else it is the system's error.
    GivenBack,
  };
  Kind kind = Kind::Moved;
  std::filesystem::path path;
  std::filesystem::path kept;
  std::optional<AppError> why;

  // Whether the document is at the move's target now.
  bool moved() const { return kind != Kind::GivenBack; }
};

// Moves or renames one file. Never replaces anything at `to`: an existing
// target fails with EEXIST ("File exists (os error 17)"), see
// is_already_exists. An error always means that the move did not happen and
// the source is where it was, untouched; everything else is a MoveOutcome.
// Within one file system this is one atomic no-replace rename. Across file
// systems the file is copied to a hidden temporary in the target folder
// (content, mode and times; written back to the disk as it is copied),
// synced, renamed into place without replacing, the folder synced, and only
// then is the source removed; on any failure the source stays and the copy
// goes, so the final name never holds a partial file. The folders are
// synced, so the move survives a crash.
// A read lease on the source is held from before the copy to the end
// (file_lease.h), let go only while the move waits for the disk: a source
// that some program has open for writing is not moved ("the file is still
// open for writing by another program (os error 11)"), and one opened for
// writing meanwhile abandons the move. That program waits in its open until
// the move lets go, which it does before the next copy block, about one
// block's time at most; while the move waits for the disk (its syncs) the
// lease is let go and taken again after, so an open then does not wait at
// all and is seen once the sync is over.
// Before it is removed the source is renamed to a hidden name of its own in
// its folder, so that a save renamed over the source's name lands on a free
// name and is never the file removed; that name must still hold the very
// file that was copied, with the size and modification time it had when the
// copy began.
// A source that changed (a writer, a save renamed over it, an append) is
// GivenBack, its `why` "the file changed while it was being moved (os error
// 16)" (Cause::ChangedWhileMoved): it stays at the source under its name, or,
// when a save took that name meanwhile, under a free numbered name beside it,
// so both stay. That holds for a writer that reached the source only after
// it was removed, too: the move waits for it to finish and gives the file
// back, with what it wrote, as a copy. When the source's side cannot take
// that copy (a full drive), it is kept beside `to` under a free numbered name
// instead (MovedWritesKept); when neither side can, MovedWritesLost. Such a
// copy back is made under a hidden temporary name and, once whole and
// synced, takes a second hidden name before its visible one, so that the
// start-up recovery (settle_move) names a whole one and removes only a
// partial one. A failure once the source was set aside gives it back too.
Result<MoveOutcome> move_file(const std::filesystem::path& from, const std::filesystem::path& to);

// "the file was moved to <path>, but what a program wrote to it meanwhile
// could not be kept: <why>", for a MovedWritesLost outcome.
std::string writes_lost_text(const MoveOutcome& outcome);

// True when `error` says the source of a move changed while it was being
// moved, so it stayed where it was.
bool is_changed_while_moved(const AppError& error);

// True when `error` says the target of a move already exists.
bool is_already_exists(const AppError& error);

// "A program wrote to “{name}” as it was moved; what it wrote is kept beside
// it as “{kept name}”.", for a MovedWritesKept outcome: where the second
// version is, for the job that made it.
std::string writes_kept_text(const MoveOutcome& outcome);

// True when `b` is a regular file (not a link, folder, FIFO, ...) with exactly
// the bytes of `a`. Streams both in 64 KiB blocks and stops at the first
// difference. Errors reading either file are returned; `b` ending before the
// size it had is the error "failed to fill whole buffer".
Result<bool> files_have_same_content(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tarnel::platform
