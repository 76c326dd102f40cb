// The file-manager opener: FileManager1 over D-Bus, xdg-open as the fallback.
#include "platform/opener.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "common/log.h"
#include "platform/os_error.h"

namespace tarnel::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// Long enough for a file manager that the bus starts on demand, short enough
// that the page's thread, which waits for the answer, is never held long.
constexpr int kCallTimeoutMs = 3000;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

struct GObjectDeleter {
  void operator()(void* p) const { g_object_unref(p); }
};

// The message of `error`, which is freed.
std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Calls `method` of the file manager with the one URI of `path`; the error
// text when that fails in any way.
Result<void> call_file_manager(const char* method, const fs::path& path) {
  GError* error = nullptr;
  GText uri(g_filename_to_uri(path.c_str(), nullptr, &error));
  if (!uri) return AppError::invalid(take_message(error));
  // A connection of our own rather than GLib's shared one: that one keeps
  // the bus address it first saw for the life of the process.
  GText address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!address) return AppError::invalid(take_message(error));
  std::unique_ptr<GDBusConnection, GObjectDeleter> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!bus) return AppError::invalid(take_message(error));
  const gchar* uris[] = {uri.get(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName, method,
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) return AppError::invalid(take_message(error));
  g_variant_unref(reply);
  return {};
}

// Starts `xdg-open folder` without waiting for it.
Result<void> xdg_open_folder(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return AppError::invalid(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return AppError::invalid(fmt::format("not a folder: {}", folder.string()));
  std::string program = "xdg-open";
  std::string argument = folder.string();
  gchar* argv[] = {program.data(), argument.data(), nullptr};
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD, GLib starts the child through an
  // intermediate process it waits for itself, so no zombie is left behind.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error))
    return AppError::invalid(take_message(error));
  return {};
}

Result<void> show(const char* method, const fs::path& path, const fs::path& fallback_folder) {
  auto shown = call_file_manager(method, path);
  if (shown) return {};
  log::get("tarnel_lib::opener")
      ->info("file manager not reached over D-Bus ({}), using xdg-open", shown.error());
  return xdg_open_folder(fallback_folder);
}

Result<fs::path> absolute_path(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return AppError::invalid(os_error_text(ec.value()));
  return absolute;
}

}  // namespace

Result<void> reveal_in_file_manager(const fs::path& path) {
  TRY_ASSIGN(const fs::path absolute, absolute_path(path));
  fs::path folder = absolute.parent_path();
  if (folder.empty()) folder = "/";
  return show("ShowItems", absolute, folder);
}

Result<void> open_folder(const fs::path& folder) {
  TRY_ASSIGN(const fs::path absolute, absolute_path(folder));
  return show("ShowFolders", absolute, absolute);
}

}  // namespace tarnel::platform
