#include "platform/dirs.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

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
  std::error_code ec;
  if (folder.has_parent_path()) {
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return os_error(ec.value());
  }
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  const int error = errno;
  if (error == EEXIST && std::filesystem::is_directory(folder, ec)) return {};
  return os_error(error);
}

}  // namespace tarnel::platform
