// The desktop's side of the session bus for the end-to-end suite: a panel's
// org.kde.StatusNotifierWatcher, a notification server
// (org.freedesktop.Notifications) and the settings portal's appearance
// (org.freedesktop.portal.Desktop, color-scheme only). Every call is printed
// on standard output as one JSON line, {"method": ..., "args": [...]}, and
// answered as a real server would; "ready" is printed once the names are
// owned. The test's own app.tarnel.test.Stub.SetColorScheme(u) on the
// portal's object changes the colour scheme as a desktop's switch would,
// with the portal's SettingChanged signal.
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// Serves three session bus names from one method handler and one property handler, in a single
// GLib main loop, so the globals they share need no lock. main parses this XML and requests the
// names; on_bus registers the objects, on_owned counts the names until all are held, and on_lost
// ends the process. After that on_method logs and answers calls, while on_property answers reads
// without logging them. on_bus picks the interfaces by their position in this XML, so their order
// here must match the indexes there.
constexpr const char* kXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg name="caps" type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg name="id" type="u"/><arg name="reason" type="u"/></signal>
  </interface>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne">
      <arg name="namespace" type="s" direction="in"/><arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Read">
      <arg name="namespace" type="s" direction="in"/><arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg name="namespace" type="s"/><arg name="key" type="s"/><arg name="value" type="v"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="app.tarnel.test.Stub">
    <method name="SetColorScheme"><arg name="scheme" type="u" direction="in"/></method>
  </interface>
</node>)xml";

// Set in main before any name is requested, because on_bus reads the interfaces from it.
GDBusNodeInfo* g_node = nullptr;
guint32 g_next_id = 1;
// Filled by RegisterStatusNotifierItem in order of arrival and read back through the
// RegisteredStatusNotifierItems property; nothing removes an entry.
std::vector<std::string> g_items;
int g_owned = 0;
guint32 g_color_scheme = 0;  // no preference, until a test sets one

// The call's arguments: strings and numbers as themselves, anything else as
// GVariant text.
nlohmann::json arguments(GVariant* parameters) {
  // The parameters of a D-Bus call are one tuple, so its children are the arguments in declared
  // order.
  nlohmann::json out = nlohmann::json::array();
  for (gsize i = 0; i < g_variant_n_children(parameters); ++i) {
    // This returns a reference of our own, released at the end of each round; the JSON array has
    // copied the string by then.
    GVariant* child = g_variant_get_child_value(parameters, i);
    if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING)) {
      out.push_back(g_variant_get_string(child, nullptr));
    } else if (g_variant_is_of_type(child, G_VARIANT_TYPE_UINT32)) {
      out.push_back(g_variant_get_uint32(child));
    } else if (g_variant_is_of_type(child, G_VARIANT_TYPE_INT32)) {
      out.push_back(g_variant_get_int32(child));
    } else {
      // FALSE leaves out type annotations. An array of actions becomes one JSON string, such as
      // "['default', 'Open']", not a JSON array.
      gchar* text = g_variant_print(child, FALSE);
      out.push_back(text);
      g_free(text);
    }
    g_variant_unref(child);
  }
  return out;
}

void print_call(const char* sender, const char* method, GVariant* parameters) {
  nlohmann::json line = {{"method", method}, {"sender", sender}, {"args", arguments(parameters)}};
  // An indent of -1 keeps the object on one line, and newlines inside strings are escaped, so a
  // reader can take one line as one call. The replace handler substitutes invalid UTF-8 where dump
  // would otherwise throw.
  std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  // Output to a pipe is buffered in blocks, so without the flush a test waiting for this line
  // could wait forever.
  std::fflush(stdout);
}

// Handles the calls of all registered interfaces and tells them apart by method name alone, so a
// name may not mean two things in two interfaces. Each path must answer the invocation exactly
// once.
void on_method(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  // Logged before the answer, so the line is already out when the caller gets its reply.
  print_call(sender, method, parameters);
  const std::string name = method;
  if (name == "RegisterStatusNotifierItem") {
    const char* service = nullptr;
    // The & form borrows the string from the parameters without a copy; g_items then stores its
    // own.
    g_variant_get(parameters, "(&s)", &service);
    g_items.push_back(service);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Notify") {
    // The first notification gets id 1 and the next 2; zero is not a valid id.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", g_next_id++));
  } else if (name == "GetCapabilities") {
    const char* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "ReadOne" || name == "Read") {
    const char* space = nullptr;
    const char* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &space, &key);
    if (std::string(space) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                 "Requested setting not found");
      // The error was the answer, so going on would answer the call twice.
      return;
    }
    GVariant* value = g_variant_new_uint32(g_color_scheme);
    // The older Read wraps the value in one more variant.
    if (name == "Read") value = g_variant_new_variant(value);
    // With scheme 1, ReadOne returns a variant holding 1, and Read a variant holding a variant
    // holding 1. The new values are floating, so each wrapper takes over the one inside and
    // nothing is released here.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  } else if (name == "SetColorScheme") {
    g_variant_get(parameters, "(u)", &g_color_scheme);
    // The new scheme is stored first, so a client that reads it on this signal gets the same
    // value. The null destination broadcasts to all subscribers, and the signal goes out before
    // the caller's reply.
    g_dbus_connection_emit_signal(g_dbus_method_invocation_get_connection(invocation), nullptr,
                                  "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                  "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                g_variant_new_uint32(g_color_scheme)),
                                  nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "bus-stub", "tarnel", "1", "1.2"));
  } else {
    // An empty reply fits RegisterStatusNotifierHost and CloseNotification, which declare no
    // output. A new method with output needs a branch of its own, since GDBus checks the reply
    // against the XML.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
                      gpointer) {
  const std::string name = property;
  if (name == "RegisteredStatusNotifierItems") {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& item : g_items) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
  }
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "version") return g_variant_new_uint32(2);
  // Remaining here is ProtocolVersion, declared as a signed integer; each value returned must have
  // the type the XML gives its property.
  return g_variant_new_int32(0);
}

// Passed with the first name only, so the objects are registered once. GLib calls it before
// requesting that name, so the watcher object exists by the time the name can be found.
void on_bus(GDBusConnection* bus, const char*, gpointer) {
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", g_node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", g_node->interfaces[1], &vtable,
                                    nullptr, nullptr, nullptr);
  // The portal's settings and the test's own interface share one object path.
  for (int i : {2, 3})
    g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", g_node->interfaces[i], &vtable,
                                      nullptr, nullptr, nullptr);
}

// Shared by the three requests; the third name acquired prints the line the test waits for.
void on_owned(GDBusConnection*, const char*, gpointer) {
  if (++g_owned == 3) {
    std::printf("ready\n");
    std::fflush(stdout);
  }
}

// Also called when the bus cannot be reached or the connection closes, so the stub exits with an
// error rather than leave a test waiting for "ready".
void on_lost(GDBusConnection*, const char* name, gpointer) {
  std::fprintf(stderr, "bus-stub: could not own %s\n", name);
  std::exit(1);
}

}  // namespace

int main() {
  g_node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus,
                 on_owned, on_lost, nullptr, nullptr);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                 on_owned, on_lost, nullptr, nullptr);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                 on_owned, on_lost, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The requests above only take effect here, where their callbacks are dispatched. Nothing quits
  // the loop, so the process runs until on_lost exits or it is stopped from outside.
  g_main_loop_run(loop);
  return 0;
}
