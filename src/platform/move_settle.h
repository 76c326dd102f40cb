// The start-up settlement of a move of a user's file cut off at any step (a
// kill, a power cut), whoever asked for it: the hidden files it left are
// removed when they are spare copies and given a visible name when they are
// the document, and the answer says where the document is. settle_move is
// what the recovery calls; the steps it is made of are named here so that
// each can be shown on its own.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/file_identity.h"

namespace tarnel::platform {

// Where settle_move found the document: still at the source (`path` is
// `from`, or the free numbered name beside it that it was given back
// under), at the target (`path` is `to`), or nowhere.
struct MoveSettled {
  enum class Place { From, To, Nowhere };
  Place place = Place::Nowhere;
  std::filesystem::path path;
};

// Settles a move of `from` to `to` that may have been cut off at any step:
// the hidden temporary copy beside `to` goes, and a partial copy back beside
// `from` (remove_move_temporaries), a whole copy back gets a visible name
// (name_kept_copies), a source set aside goes or gets its name back
// (settle_set_aside), and a source that is still there beside a complete
// copy at `to` (the same bytes, the recorded size and time, the source still
// the recorded file) is removed, as the move would have done. Then there is
// no hidden file, one visible copy of the document (two versions where a
// program wrote to it as it was moved: the one moved and the one given back,
// which the answer names then), and the answer says where it is.
// A file at `to` counts as the moved document only when it has the recorded
// identity, or the recorded size and time as a copy across file systems
// keeps them; any other is someone else's and is left alone. `source` is the
// source as the move's record has it; size and time -1 when unknown.
MoveSettled settle_move(const std::filesystem::path& from, const std::filesystem::path& to,
                        const FileFacts& source);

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
// set-aside and the removal left under its hidden name in `from`'s folder.
// One with exactly the bytes of the file at `to` is removed: the move was
// complete but for that. Any other (no file at `to`, or one that differs) is
// the document itself and gets a visible name back: `from`'s, or a free
// numbered name beside it when that is taken. Hidden sources of moves of
// other names, and anything that is not a regular file, are not touched.
SetAsideSettled settle_set_aside(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tarnel::platform
