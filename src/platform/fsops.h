// Moving users' files without ever replacing one, and recognising a second
// copy of a file by its bytes. Every rename and move of a document goes
// through move_file: a plain rename(2) silently replaces the target, which
// would destroy another document.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace tarnel::platform {

// Moves or renames one file. Never replaces anything at `to`: an existing
// target fails with EEXIST ("File exists (os error 17)"), see
// is_already_exists. Within one file system this is one atomic no-replace
// rename. Across file systems the file is copied to a hidden temporary in the
// target folder (content, mode and times; written back to the disk as it is
// copied), synced, renamed into place without replacing, the folder synced,
// and only then is the source removed; on any failure the source stays and
// the copy goes, so the final name never holds a partial file. The folders
// are synced, so the move survives a crash.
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
// A source that changed (a writer, a save renamed over it, an append) fails
// the move with EBUSY, see is_changed_while_moved, and stays at the source
// under its name; when a save took that name meanwhile, the version the move
// had gets a free numbered name beside it ("report (2).pdf"), so both stay.
// That holds for a writer that reached the source only after it was removed,
// too: the move waits for it to finish and gives the file back, with what it
// wrote, as a copy. When the source's side cannot take that copy (a full
// drive), it is kept beside `to` under a free numbered name instead and the
// move succeeds, both versions kept; when neither side can, the move fails
// with an error that says the file is at `to` and what could not be kept
// (is_moved_but_writes_lost). Such a copy back is made under a hidden
// temporary name and, once whole and synced, takes a second hidden name
// before its visible one, so that the start-up recovery (settle_move) names
// a whole one and removes only a partial one.
// Other failures carry the system's error.
Result<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the hidden temporaries that interrupted moves to `to` left in its
// folder (a crash between the copy and its placing leaves a full-size copy).
// Their names are made from `to`'s name: no other file is touched, a
// temporary of a move to another name neither. Returns how many went.
int remove_move_temporaries(const std::filesystem::path& to);

// Gives each whole copy back of a move that a kill left hidden beside
// `beside` (a copy of what a program wrote to the source as it was moved,
// synced, not yet named) the visible name `beside` has, or a free numbered
// name beside it when that is taken; nothing is replaced. Returns where they
// are now.
std::vector<std::filesystem::path> name_kept_copies(const std::filesystem::path& beside);

// What settle_set_aside did: how many hidden sources it removed, and where
// the ones it gave back are now.
struct SetAsideSettled {
  int removed = 0;
  std::vector<std::filesystem::path> restored;
};

// Settles the source that a move of `from` to `to` cut off between the
// set-aside and the removal (a kill, a power cut) left under its hidden name
// in `from`'s folder. One with exactly the bytes of the file at `to` is
// removed: the move was complete but for that. Any other (no file at `to`,
// or one that differs) is the document itself and gets a visible name back:
// `from`'s, or a free numbered name beside it when that is taken. Hidden
// sources of moves of other names, and anything that is not a regular file,
// are not touched.
SetAsideSettled settle_set_aside(const std::filesystem::path& from, const std::filesystem::path& to);

// A move's source as it was when the move was recorded: its identity, size
// and modification time (nanoseconds since 1970); -1 when unknown.
struct MoveSource {
  std::optional<std::string> file_id;
  int64_t size = -1;
  int64_t modified_ns = -1;
};

// The source as it is now, for the record a move is kept with; the parts
// that cannot be read are unknown.
MoveSource read_move_source(const std::filesystem::path& path);

// Where settle_move found the document: still at the source (`path` is
// `from`, or the free numbered name beside it that it was given back
// under), at the target (`path` is `to`), or nowhere.
struct MoveSettled {
  enum class Place { From, To, Nowhere };
  Place place = Place::Nowhere;
  std::filesystem::path path;
};

// Settles a move of `from` to `to` that may have been cut off at any step,
// whoever asked for it: the hidden temporary copy beside `to` goes, and a
// partial copy back beside `from` (remove_move_temporaries), a whole copy
// back gets a visible name (name_kept_copies), a source set aside goes or
// gets its name back (settle_set_aside), and a source that is still there
// beside a complete copy at `to` (the same bytes, the recorded size and
// time, the source still the recorded file) is removed, as the move would
// have done. Then there is no hidden file, one visible copy of the document
// (two versions where a program wrote to it as it was moved: the one moved
// and the one given back, which the answer names then), and the answer says
// where it is.
// A file at `to` counts as the moved document only when it has the recorded
// identity, or the recorded size and time as a copy across file systems
// keeps them; any other is someone else's and is left alone.
MoveSettled settle_move(const std::filesystem::path& from, const std::filesystem::path& to,
                        const MoveSource& source);

// True when `error` says the source of a move changed while it was being
// moved, so it stayed where it was.
bool is_changed_while_moved(const AppError& error);

// The steps of a move across file systems at which a test may act, to stage
// a race at the very moment it matters: the copy has been written
// (Copied), the source has been set aside under its hidden name and is about
// to be checked for the last time and removed (SetAside), the source has been
// removed and the move still holds it open and leased (Removed), a block of
// a copy on the way back (the file given back as a copy, when a program
// wrote to the source as it went) has been written (CopyingBack), that copy
// is whole and synced and has not got its visible name yet (CopiedBack).
enum class MoveStep { Copied, SetAside, Removed, CopyingBack, CopiedBack };
// Runs `hook` at each step of every move across file systems from now on; an
// empty one runs nothing, as by default. For tests: set it while no move runs.
void set_move_step_hook(std::function<void(MoveStep)> hook);

// The two system calls that no-replace renames rest on, with their
// arguments and answers (-1 and errno). Replaceable so that a test can stage
// a file system that offers neither RENAME_NOREPLACE nor hard links (some
// FUSE mounts answer EINVAL and EPERM) without mounting one; empty ones are
// the real renameat2 and linkat, as by default. For tests: set them while no
// move runs.
struct RenameCalls {
  std::function<int(int, const char*, int, const char*, unsigned)> renameat2;
  std::function<int(int, const char*, int, const char*, int)> linkat;
};
void set_rename_calls(RenameCalls calls);

// True when `error` says the move stands, the file at its target, while
// what a program wrote to it meanwhile could be kept on neither side (the
// last case of move_file).
bool is_moved_but_writes_lost(const AppError& error);

// True when `error` says the target of a move already exists.
bool is_already_exists(const AppError& error);

// True when `b` is a regular file (not a link, folder, FIFO, ...) with exactly
// the bytes of `a`. Streams both in 64 KiB blocks and stops at the first
// difference. Errors reading either file are returned; `b` ending before the
// size it had is the error "failed to fill whole buffer".
Result<bool> files_have_same_content(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tarnel::platform
