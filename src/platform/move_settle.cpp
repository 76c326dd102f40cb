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
bool has_recorded_times(const fs::path& path, const MoveSource& source) {
  struct stat st {};
  return source.size >= 0 && source.modified_ns >= 0 && ::stat(path.c_str(), &st) == 0 &&
         st.st_size == source.size && st.st_mtim.tv_sec >= 0 && unix_ns(st.st_mtim) == source.modified_ns;
}

}  // namespace

int remove_move_temporaries(const fs::path& to) {
  const fs::path folder = folder_of(to);
  const std::string prefix = temp_prefix(to.filename().string());
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_random_name(name, prefix)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  if (removed > 0) sync_folder(folder);
  return removed;
}

SetAsideSettled settle_set_aside(const fs::path& from, const fs::path& to) {
  SetAsideSettled settled;
  const fs::path folder = folder_of(from);
  const std::string source_name = from.filename().string();
  const std::string prefix = set_aside_prefix(source_name);
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st {};
    if (is_random_name(name, prefix) && ::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
      found.push_back(name);
  }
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
      fsops_log()->error("{} set aside by a move could not get its name back ({}); it stays as {}",
                         from.string(), back.error().display(), (folder / name).string());
    }
  }
  return settled;
}

MoveSource read_move_source(const fs::path& path) {
  MoveSource source;
  source.file_id = file_identity(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0) {
    source.size = st.st_size;
    source.modified_ns = unix_ns(st.st_mtim);
  }
  return source;
}

MoveSettled settle_move(const fs::path& from, const fs::path& to, const MoveSource& source) {
  using Place = MoveSettled::Place;
  // Cut off before its copy was placed: a full-size hidden copy beside the
  // target, and the source still whole.
  if (const int removed = remove_move_temporaries(to); removed > 0)
    fsops_log()->info("the hidden copy of an interrupted move to {} was removed", to.string());
  // Cut off while the version a late writer left was being copied back: the
  // copy never got a name, and the version the move placed is whole.
  if (const int removed = remove_move_temporaries(from); removed > 0)
    fsops_log()->info("the hidden copy back of an interrupted move of {} was removed", from.string());
  // Cut off between the set-aside and the removal: a twin of the placed copy
  // goes, anything else is the document and is visible again.
  const SetAsideSettled aside = settle_set_aside(from, to);
  if (aside.removed > 0)
    fsops_log()->info("the source of an interrupted move of {}, set aside, was removed", from.string());
  if (!aside.restored.empty()) {
    for (const fs::path& back : aside.restored)
      fsops_log()->warn("the source of an interrupted move of {}, set aside, is back as {}", from.string(),
                        back.string());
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
  return {Place::Nowhere, {}};
}

}  // namespace tarnel::platform
