// The start-up settlement of moves cut off by a kill or a power cut: the
// hidden files they left are removed when they are spare copies and given a
// visible name when they are the document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_identity.h"
#include "platform/file_read.h"
#include "platform/file_time.h"
#include "platform/fsops.h"
#include "platform/move_parts.h"
#include "platform/move_settle.h"
#include "platform/os_error.h"

namespace tarnel::platform {

namespace fs = std::filesystem;
using namespace move_parts;

namespace {

bool is_regular(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the file at `path` has the size and modification time recorded
// of the source, as a copy made by a move across file systems keeps them.
bool has_recorded_times(const fs::path& path, const FileFacts& source) {
  struct stat st {};
  return source.size >= 0 && source.modified_ns >= 0 && ::stat(path.c_str(), &st) == 0 &&
         st.st_size == source.size && st.st_mtim.tv_sec >= 0 && unix_ns(st.st_mtim) == source.modified_ns;
}

}  // namespace

int remove_move_temporaries(const fs::path& to) {
  const fs::path folder = folder_of(to);
  int removed = 0;
  for (const std::string& name : hidden_files(folder, temp_prefix(to.filename().string())))
    if (::unlink((folder / name).c_str()) == 0) ++removed;
  if (removed > 0) sync_folder(folder);
  return removed;
}

std::vector<fs::path> name_kept_copies(const fs::path& beside) {
  std::vector<fs::path> named;
  const fs::path folder = folder_of(beside);
  const std::vector<std::string> found = hidden_files(folder, kept_prefix(beside.filename().string()));
  if (found.empty()) return named;
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return named;
  UniqueFd dirfd(dir);
  for (const std::string& name : found) {
    auto given = give_back(dir, folder, name, beside.filename().string());
    if (given) {
      named.push_back(folder / *given);
    } else {
      fsops_log()->error("a copy of {} kept by a move could not be named ({}); it stays as {}", beside,
                         given.error(), folder / name);
    }
  }
  return named;
}

SetAsideSettled settle_set_aside(const fs::path& from, const fs::path& to) {
  SetAsideSettled settled;
  const fs::path folder = folder_of(from);
  const std::string source_name = from.filename().string();
  const std::vector<std::string> found = hidden_files(folder, set_aside_prefix(source_name));
  if (found.empty()) return settled;
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return settled;
  UniqueFd dirfd(dir);
  for (const std::string& name : found) {
    // The move was complete but for the removal when the placed copy holds
    // these very bytes; anything else (no copy there, a copy that differs)
    // is the document itself, and it is never removed.
    auto same = files_have_same_content(folder / name, to);
    if (same.ok() && *same) {
      if (::unlinkat(dir, name.c_str(), 0) == 0) {
        ++settled.removed;
        sync_folder(folder);
      }
      continue;
    }
    auto back = give_back(dir, folder, name, source_name);
    if (back) {
      settled.restored.push_back(folder / *back);
    } else {
      fsops_log()->error("{} set aside by a move could not get its name back ({}); it stays as {}", from,
                         back.error(), folder / name);
    }
  }
  return settled;
}

MoveSettled settle_move(const fs::path& from, const fs::path& to, const FileFacts& source) {
  using Place = MoveSettled::Place;
  // Cut off before its copy was placed: a full-size hidden copy beside the
  // target, and the source still whole.
  if (const int removed = remove_move_temporaries(to); removed > 0)
    fsops_log()->info("the hidden copy of an interrupted move to {} was removed", to);
  // Cut off while the version a late writer left was being copied back: the
  // copy never got a name, and the version the move placed is whole.
  if (const int removed = remove_move_temporaries(from); removed > 0)
    fsops_log()->info("the hidden copy back of an interrupted move of {} was removed", from);
  // Cut off once that copy was whole and synced, before its visible name: it
  // is the newest version, and it gets its name beside the source's (or the
  // placed copy's, where the source's drive was full); the version the move
  // placed stays too.
  const std::vector<fs::path> kept_back = name_kept_copies(from);
  const std::vector<fs::path> kept_beside = name_kept_copies(to);
  for (const fs::path& kept : kept_beside)
    fsops_log()->warn("what a program wrote to {} as it was moved is kept as {}", from, kept);
  for (const fs::path& kept : kept_back)
    fsops_log()->warn(
        "what a program wrote to {} as it was moved is back as {}; the version moved stays at {}", from, kept,
        to);
  if (!kept_back.empty()) return {Place::From, kept_back.front()};
  // Cut off between the set-aside and the removal: a twin of the placed copy
  // goes, anything else is the document and is visible again.
  const SetAsideSettled aside = settle_set_aside(from, to);
  if (aside.removed > 0)
    fsops_log()->info("the source of an interrupted move of {}, set aside, was removed", from);
  if (!aside.restored.empty()) {
    for (const fs::path& back : aside.restored)
      fsops_log()->warn("the source of an interrupted move of {}, set aside, is back as {}", from, back);
    return {Place::From, aside.restored.front()};
  }
  const bool at_from = is_regular(from);
  const bool at_to = is_regular(to);
  // Cut off after the copy was placed and before the source went: the
  // target is a complete, synced copy of the unchanged source, and keeping
  // both would leave two copies of one document. The move is finished.
  if (at_from && at_to && source.file_id && file_identity(from) == source.file_id &&
      has_recorded_times(from, source) && has_recorded_times(to, source)) {
    auto same = files_have_same_content(from, to);
    if (same.ok() && *same && file_identity(from) == source.file_id && ::unlink(from.c_str()) == 0) {
      sync_folder(folder_of(from));
      return {Place::To, to};
    }
  }
  if (at_from) return {Place::From, from};
  // The file moved with its identity, or, across file systems, as a copy with
  // an identity of its own that keeps the size and time of its source.
  if (at_to && ((source.file_id && file_identity(to) == source.file_id) || has_recorded_times(to, source)))
    return {Place::To, to};
  // The placed copy is gone, and what the program wrote beside it is all
  // that is left of the document.
  if (!kept_beside.empty()) return {Place::To, kept_beside.front()};
  return {Place::Nowhere, {}};
}

}  // namespace tarnel::platform
