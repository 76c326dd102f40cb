#include "platform/trash.h"

#include <gio/gio.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/log.h"
#include "platform/os_error.h"

namespace tarnel::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTrashFailed = "Linux couldn't move it to the Trash";

bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

Result<void> move_to_recycle_bin(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return last_os_error();
  // The folder is resolved, the name is not: resolving a link as the last
  // component would trash the file it points to instead of the link.
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  char resolved[PATH_MAX];
  if (!::realpath(folder.c_str(), resolved)) return last_os_error();
  const fs::path canonical = fs::path(resolved) / path.filename();

  GFile* file = g_file_new_for_path(canonical.c_str());
  GError* error = nullptr;
  const gboolean trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (error) {
    log::get("tarnel_lib::fsops")->warn("couldn't trash {}: {}", canonical, log::error_text(error->message));
    g_error_free(error);
  }
  if (trashed && !exists_no_follow(path)) return {};
  return AppError::io(kTrashFailed);
}

}  // namespace tarnel::platform
