/*
 * Carries the desktop's dark or light preference over D-Bus into GTK's application setting.
 * follow_color_scheme subscribes to the portal's change signal and then starts an asynchronous
 * read; the read's reply and later signals both end in apply, which has prefers_dark unwrap the
 * value before the GTK property is set. The callbacks run from the main loop, so nothing changes
 * until it turns. With no bus, a failed read or an unknown value, the GTK setting is left
 * untouched.
 */
#include "app/shell/appearance.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string_view>

#include "app/shell/main_loop.h"
#include "common/log.h"

namespace tarnel::app::shell {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

void apply(GVariant* value) {
  auto dark = prefers_dark(value);
  if (!dark) {
    log::get("tarnel_lib::appearance")
        ->warn("the appearance portal sent a color-scheme this program does not know");
    return;
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", *dark ? TRUE : FALSE,
               nullptr);
}

void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                gpointer) {
  // g_variant_get needs a value that fits its format string, so a signal of another shape is
  // dropped first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  // The subscription filters on the namespace but not on the key, so changes to other appearance
  // keys arrive here too. Both strings are borrowed from parameters; only value is a reference to
  // release.
  if (std::string_view(space) == kNamespace && std::string_view(key) == kKey) apply(value);
  g_variant_unref(value);
}

void read(GDBusConnection* bus, const char* method);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  // The pointer is a flag, not an object: set for ReadOne, null for Read. The fallback therefore
  // happens at most once, as a failing Read cannot start another.
  const bool read_one = data != nullptr;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // Portals before version 2 have only Read.
    if (read_one && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      read(G_DBUS_CONNECTION(source), "Read");
    } else {
      log::get("tarnel_lib::appearance")
          ->debug("no colour preference from the portal: {}", log::error_text(error->message));
    }
    g_error_free(error);
    return;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  apply(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void read(GDBusConnection* bus, const char* method) {
  const bool read_one = std::string_view(method) == "ReadOne";
  // The call returns at once and on_read gets the reply, or an error after 5000 ms without one.
  g_dbus_connection_call(bus, kPortal, kPath, kSettings, method, g_variant_new("(ss)", kNamespace, kKey),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_read,
                         read_one ? GINT_TO_POINTER(1) : nullptr);
}

}  // namespace

std::optional<bool> prefers_dark(GVariant* value) {
  if (value == nullptr) return std::nullopt;
  GVariant* held = g_variant_ref(value);
  // Each pass swaps the held reference for the inner one, so exactly one is left to release. A
  // uint32 1 inside two variants takes two passes and gives true; a signal's value, already
  // unwrapped by on_changed, normally takes none.
  for (int depth = 0; depth < 3 && g_variant_is_of_type(held, G_VARIANT_TYPE_VARIANT); ++depth) {
    GVariant* inner = g_variant_get_variant(held);
    g_variant_unref(held);
    held = inner;
  }
  std::optional<bool> dark;
  if (g_variant_is_of_type(held, G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(held);
    if (scheme <= 2) dark = scheme == 1;
  }
  g_variant_unref(held);
  return dark;
}

void follow_color_scheme() {
  TARNEL_ASSERT_MAIN_THREAD("follow_color_scheme");
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    log::get("tarnel_lib::appearance")
        ->debug("no session bus for the colour preference: {}", log::error_text(error->message));
    g_error_free(error);
    return;
  }
  // Subscribed before the read, so a change in between is not missed. The
  // bus connection is kept for the life of the process.
  g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPath, kNamespace,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_changed, nullptr, nullptr);
  read(bus, "ReadOne");
}

}  // namespace tarnel::app::shell
