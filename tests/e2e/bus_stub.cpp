// The desktop's side of the session bus for the end-to-end suite: a panel's
// org.kde.StatusNotifierWatcher and a notification server
// (org.freedesktop.Notifications). Every call is printed on standard output
// as one JSON line, {"method": ..., "args": [...]}, and answered as a real
// server would; "ready" is printed once both names are owned.
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace {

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
</node>)xml";

GDBusNodeInfo* g_node = nullptr;
guint32 g_next_id = 1;
std::vector<std::string> g_items;
int g_owned = 0;

// The call's arguments: strings and numbers as themselves, anything else as
// GVariant text.
nlohmann::json arguments(GVariant* parameters) {
  nlohmann::json out = nlohmann::json::array();
  for (gsize i = 0; i < g_variant_n_children(parameters); ++i) {
    GVariant* child = g_variant_get_child_value(parameters, i);
    if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING)) {
      out.push_back(g_variant_get_string(child, nullptr));
    } else if (g_variant_is_of_type(child, G_VARIANT_TYPE_UINT32)) {
      out.push_back(g_variant_get_uint32(child));
    } else if (g_variant_is_of_type(child, G_VARIANT_TYPE_INT32)) {
      out.push_back(g_variant_get_int32(child));
    } else {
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
  std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  std::fflush(stdout);
}

void on_method(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  print_call(sender, method, parameters);
  const std::string name = method;
  if (name == "RegisterStatusNotifierItem") {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    g_items.push_back(service);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Notify") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", g_next_id++));
  } else if (name == "GetCapabilities") {
    const char* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "bus-stub", "tarnel", "1", "1.2"));
  } else {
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
  return g_variant_new_int32(0);
}

void on_bus(GDBusConnection* bus, const char*, gpointer) {
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", g_node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", g_node->interfaces[1], &vtable,
                                    nullptr, nullptr, nullptr);
}

void on_owned(GDBusConnection*, const char*, gpointer) {
  if (++g_owned == 2) {
    std::printf("ready\n");
    std::fflush(stdout);
  }
}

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
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
