#include "app/shell/e2e/e2e_hooks.h"

#include <gio/gio.h>

#include "common/log.h"

namespace tarnel::app::shell::e2e {

namespace {

constexpr const char* kXml = R"(<node>
  <interface name="app.tarnel.desktop.E2E">
    <method name="WindowState"><arg name="state" type="s" direction="out"/></method>
    <method name="RequestClose"/>
    <method name="Restart"/>
  </interface>
</node>)";

void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
  auto* parts = static_cast<ShellParts*>(data);
  const std::string_view name = method;
  if (name == "WindowState") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(s)", parts->window->visible() ? "visible" : "hidden"));
  } else if (name == "RequestClose") {
    parts->window->request_close();
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Restart") {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto failed = parts->app->restart(ec ? std::filesystem::path(parts->args.at(0)) : self);
    g_dbus_method_invocation_return_dbus_error(invocation, "app.tarnel.desktop.E2E.Failed",
                                               failed.error().display().c_str());
  }
}

void on_bus(GDBusConnection* bus, const char*, gpointer data) {
  static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  g_dbus_connection_register_object(bus, "/app/tarnel/desktop/E2E", node->interfaces[0], &vtable, data,
                                    nullptr, nullptr);
  g_dbus_node_info_unref(node);
}

void on_name(GDBusConnection*, const char* name, gpointer) {
  log::get("tarnel_lib::e2e")->info("test hooks on {}", name);
}

}  // namespace

void install_hooks(ShellParts& parts) {
  g_bus_own_name(G_BUS_TYPE_SESSION, "app.tarnel.desktop.E2E", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 nullptr, &parts, nullptr);
}

}  // namespace tarnel::app::shell::e2e
