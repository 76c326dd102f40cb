// The watched-folder commands. The table's statements live here: adding,
// removing and enabling folders is what these commands are for.
#include "commands/folder_commands.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "engine/reconfigure.h"
#include "naming/destinations.h"
#include "platform/system_folders.h"
#include "store/jobs.h"
#include "store/naming_rules.h"
#include "store/stored_path.h"

namespace tarnel::commands {
namespace {

namespace fs = std::filesystem;

// Serves the page's requests on the table of watched folders and keeps the engine in step with it.
// A new path is first resolved to its real form and compared with the rows already stored; only
// then is a row inserted and read back by its id, so the answer shows what the table holds. The
// watcher is rebuilt after the row has changed, never before, because the rebuild has to find the
// new state. A request that is refused or matches no row returns ahead of that step and leaves the
// watcher as it was.
AppError folder_not_found(int64_t id) {
  return AppError::not_found(fmt::format("watched folder {}", id));
}

// The path with every link resolved, or none. A relative path is refused
// before the file system sees it: it would name a folder below whatever the
// program's working folder happens to be, which is not what the user meant.
std::optional<fs::path> canonical_folder(const std::string& given) {
  // The empty test comes first because front() on an empty string is undefined.
  if (given.empty() || given.front() != '/') return std::nullopt;
  // Given a null buffer, realpath allocates the result with malloc, so the pointer carries free as
  // its deleter and releases the memory on either return.
  std::unique_ptr<char, decltype(&::free)> real(::realpath(given.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return fs::path(real.get());
}

// A path that stat cannot read counts as no folder, so the caller needs no separate error case.
bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The tests of add_folder on the canonical path, in their order.
Result<void> check_new_folder(const std::string& given, const fs::path& canonical,
                              const std::vector<store::WatchedFolder>& watched) {
  // This refusal quotes the path as the user gave it; the next two quote the resolved one, which
  // may differ when a link was followed.
  if (!is_folder(canonical)) return AppError::folder(FolderError::not_a_directory(given));
  if (naming::is_drive_root(canonical)) return AppError::folder(FolderError::drive_root(canonical.string()));
  if (platform::in_system_folder(canonical))
    return AppError::folder(FolderError::system_folder(canonical.string()));
  const auto components = naming::normalized_components(canonical);
  // Equality is tested ahead of nesting, so the same folder is reported as already watched and not
  // as an overlap. With /home/a/Docs in the table, /home/a/docs is already watched, while /home/a
  // and /home/a/Docs/2026 both overlap it.
  for (const store::WatchedFolder& folder : watched) {
    const fs::path other(folder.path);
    if (naming::normalized_components(other) == components)
      return AppError::folder(FolderError::already_watched());
    if (naming::path_is_within(canonical, other) || naming::path_is_within(other, canonical)) {
      return AppError::folder(FolderError::overlaps(folder.path));
    }
  }
  return {};
}

}  // namespace

Result<store::WatchedFolder> find_watched_folder(store::Store& store, int64_t id) {
  TRY_ASSIGN(std::vector<store::WatchedFolder> folders, store::list_watched_folders(store));
  // The loop variable is a mutable reference so that the match can be moved out of the local list.
  for (store::WatchedFolder& folder : folders) {
    if (folder.id == id) return std::move(folder);
  }
  return folder_not_found(id);
}

std::string watched_folder_json(const store::WatchedFolder& folder) {
  // The ordered JSON type keeps the keys in the order written here; the plain one would sort them.
  nlohmann::ordered_json out = {{"id", folder.id},
                                {"path", folder.path},
                                {"enabled", folder.enabled},
                                {"available", folder.available},
                                {"addedAt", folder.added_at}};
  return store::dump_compact(out);
}

Result<std::string> list_folders(CommandEnv& env, const NoArgs&) {
  TRY_ASSIGN(std::vector<store::WatchedFolder> folders, store::list_watched_folders(*env.state->store));
  std::string out;
  out.reserve(128);
  out += '[';
  // The array is joined by hand from texts that are already JSON; with no folders the answer is
  // [].
  for (size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) out += ',';
    out += watched_folder_json(folders[i]);
  }
  out += ']';
  return out;
}

Result<std::string> add_folder(CommandEnv& env, const PathArgs& args) {
  store::Store& store = *env.state->store;
  TRY_ASSIGN(std::vector<store::WatchedFolder> watched, store::list_watched_folders(store));
  std::optional<fs::path> canonical = canonical_folder(args.path);
  if (!canonical) return AppError::folder(FolderError::inaccessible(args.path));
  TRY(check_new_folder(args.path, *canonical, watched));
  // Converted before the insert, so a path that cannot be stored fails while the table is still
  // unchanged.
  TRY_ASSIGN(std::string stored, store::stored_path(*canonical));
  TRY_ASSIGN(int64_t id, store::insert_watched_folder(store, stored));
  TRY_ASSIGN(store::WatchedFolder folder, find_watched_folder(store, id));
  engine::reconfigure_watcher(env.state->engine);
  return watched_folder_json(folder);
}

Result<std::string> remove_folder(CommandEnv& env, const IdArgs& args) {
  TRY_ASSIGN(bool removed, store::delete_watched_folder(*env.state->store, args.id));
  // No row had this id, so nothing changed and the watcher needs no rebuild.
  if (!removed) return folder_not_found(args.id);
  engine::reconfigure_watcher(env.state->engine);
  return std::string("null");
}

Result<std::string> set_folder_enabled(CommandEnv& env, const FolderEnabledArgs& args) {
  store::Store& store = *env.state->store;
  TRY_ASSIGN(bool matched, store::set_watched_folder_enabled(store, args.id, args.enabled));
  if (!matched) return folder_not_found(args.id);
  TRY_ASSIGN(store::WatchedFolder folder, find_watched_folder(store, args.id));
  engine::reconfigure_watcher(env.state->engine);
  return watched_folder_json(folder);
}

}  // namespace tarnel::commands
