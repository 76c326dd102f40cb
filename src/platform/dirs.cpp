#include "platform/dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_read.h"
#include "platform/folder_rights.h"
#include "platform/os_error.h"

namespace tarnel::platform {
namespace {

// An XDG variable counts only when it holds an absolute path; the base
// directory rules say a relative one is to be ignored.
Result<std::filesystem::path> xdg_base(const char* variable, const char* fallback_under_home) {
  if (const char* v = std::getenv(variable); v && v[0] == '/') return std::filesystem::path(v);
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/')
    return AppError::invalid(std::string("Couldn't find the home folder: HOME is not set, nor ") + variable +
                             ".");
  return std::filesystem::path(home) / fallback_under_home;
}

}  // namespace

Result<std::filesystem::path> data_dir() {
  TRY_ASSIGN(auto base, xdg_base("XDG_DATA_HOME", ".local/share"));
  return base / std::string(kAppIdentifier);
}

Result<std::filesystem::path> log_dir() {
  TRY_ASSIGN(auto base, xdg_base("XDG_STATE_HOME", ".local/state"));
  return base / std::string(kAppIdentifier) / "logs";
}

Result<std::filesystem::path> connector_data_dir() {
  if (const char* v = std::getenv("TARNEL_DATA_DIR")) return std::filesystem::path(v);
  return data_dir();
}

Result<std::filesystem::path> config_home() {
  return xdg_base("XDG_CONFIG_HOME", ".config");
}

namespace {

// "/home/ann/" and "/home/ann" name one folder.
std::filesystem::path without_trailing_separator(std::filesystem::path path) {
  path = path.lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

}  // namespace

std::optional<std::filesystem::path> downloads_dir() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!dir || dir[0] == '\0') return std::nullopt;
  std::filesystem::path downloads = without_trailing_separator(dir);
  if (const char* home = g_get_home_dir(); home && downloads == without_trailing_separator(home)) {
    return std::nullopt;
  }
  return downloads;
}

Result<void> create_private_dir(const std::filesystem::path& folder) {
  // Each missing step made here, 0700: under a umask of 000 the library's
  // create_directories would leave ~/.local and the rest open to all.
  std::filesystem::path step;
  for (const std::filesystem::path& part : folder) {
    step /= part;
    if (part == "/" || part.empty()) continue;
    if (::mkdir(step.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return last_os_error();
  }
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  return os_error(ENOTDIR);
}

namespace {

// `text` as one word for a POSIX shell.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

Result<void> check_own_folder(const std::filesystem::path& folder, std::string_view what) {
  // The folder a link names is the one asked about: its ACL is read there.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  if (!real) return last_os_error();
  struct stat st {};
  if (::lstat(real.get(), &st) != 0) return last_os_error();
  if (st.st_uid != ::geteuid())
    return AppError::invalid(std::string("the ") + std::string(what) +
                             " belongs to another user: " + folder.string());
  TRY_ASSIGN(const bool writable, others_can_change(real.get(), st, FolderUse::Holds));
  if (writable || on_foreign_fuse_mount(st, read_fuse_mounts()))
    return AppError::invalid(std::string("the ") + std::string(what) +
                             " is open to others: " + folder.string() + " (close it with: chmod go-w " +
                             shell_quoted(folder.string()) + ")");
  return {};
}

namespace {

// Whether everything directly in the open folder `fd` belongs to the user:
// a folder that holds another account's files was shared on purpose.
Result<bool> holds_only_own_entries(int fd) {
  const int listing = ::dup(fd);
  if (listing < 0) return last_os_error();
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    const int error = errno;
    ::close(listing);
    return os_error(error);
  }
  bool own = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) {
      own = false;
      break;
    }
  }
  ::closedir(dir);
  return own;
}

// One of the program's own folders as an earlier build, or the user's own
// mkdir under a umask of 022 (or 000), may have left it: the owner's rights
// only, when it is the user's own (not a link) and holds nothing of anyone
// else.
Result<void> close_own_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP || errno == ENOTDIR ? Result<void>() : last_os_error();
  UniqueFd dir(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_os_error();
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return {};
  TRY_ASSIGN(bool own, holds_only_own_entries(fd));
  if (!own) return {};
  if (::fchmod(fd, 0700) != 0) return last_os_error();
  return {};
}

}  // namespace

Result<void> prepare_own_folder(const std::filesystem::path& folder, std::string_view what) {
  TRY(create_private_dir(folder));
  TRY(close_own_folder(folder));
  return check_own_folder(folder, what);
}

Result<std::filesystem::path> prepare_log_dir() {
  TRY_ASSIGN(std::filesystem::path folder, log_dir());
  // The state folder of the program and the log folder in it are both its
  // own.
  TRY(prepare_own_folder(folder.parent_path(), "state folder"));
  TRY(prepare_own_folder(folder, "log folder"));
  return folder;
}

Result<std::filesystem::path> prepare_data_dir(DataFolderOf program) {
  const bool named = program == DataFolderOf::Connector && std::getenv("TARNEL_DATA_DIR") != nullptr;
  TRY_ASSIGN(std::filesystem::path folder, named ? connector_data_dir() : data_dir());
  // An empty name is the working folder, which is there.
  if (!folder.empty()) {
    if (auto made = create_private_dir(folder); !made)
      return AppError::invalid("the data folder could not be made: " + made.error().display());
    if (!named) TRY(close_own_folder(folder));
  }
  TRY(check_own_folder(folder.empty() ? std::filesystem::path(".") : folder, "data folder"));
  return folder;
}

bool start_with_private_data_dir(DataFolderOf program) {
  auto ready = prepare_data_dir(program);
  if (!ready) {
    std::fprintf(stderr, "%s: %s\n", std::string(kProductName).c_str(), ready.error().display().c_str());
  }
  return ready.ok();
}

Result<void> make_file_private(const std::filesystem::path& path, bool create) {
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return !create && errno == ENOENT ? Result<void>() : last_os_error();
  UniqueFd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_os_error();
  if (!S_ISREG(st.st_mode)) return {};
  if (st.st_uid != ::geteuid()) return AppError::invalid(path.string() + " belongs to another user");
  if ((st.st_mode & 077) == 0) return {};
  if (::fchmod(fd, st.st_mode & 07700) != 0) return last_os_error();
  return {};
}

}  // namespace tarnel::platform
