/*
 * Puts an icon with a menu on the desktop's panel by exporting two D-Bus objects, the menu and the
 * item, over the session bus. The constructor draws the icon sizes, builds the menu, exports both
 * objects, asks for a bus name and then watches for the panel's watcher, whose appearance triggers
 * the registration under that name. After that the panel drives everything from the main loop: it
 * reads properties and sends clicks, which end in the two handlers. Callbacks get the Tray as a
 * plain pointer, so it must stay at its address for as long as they can fire.
 */
#include "app/shell/tray.h"

#include <unistd.h>

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>

#include "app/shell/main_loop.h"
#include "common/log.h"
#include "common/product.h"

namespace tarnel::app::shell {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// add_item stores an item's id under this key and on_item_activated reads it back, so both must
// use the same one.
constexpr const char* kIdKey = "tarnel-item-id";

// GDBus checks incoming calls against this description before it calls on_method or on_property. A
// property added here also needs a branch in on_property that returns exactly the declared type.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

log::Logger tray_log() {
  return log::get("tarnel_lib::tray");
}

constexpr const char* kNoTrayConsequence =
    "closing the window hides it, and starting tarnel again brings it back";

// The element type must be given, since an array with no children has nothing to infer it from.
// The result is a floating reference that the tuple or the property reply takes over.
GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

// The menu items exist before the first early return, so set_texts works on a Tray that found no
// bus; bus_ is null then and no signal is sent.
Tray::Tray(GdkPixbuf* icon, Handlers handlers) : handlers_(std::move(handlers)), tooltip_(kProductName) {
  TARNEL_ASSERT_MAIN_THREAD("Tray");
  // An icon gives eight images, one for each size listed; a null icon leaves pixmaps_ empty, and
  // the IconPixmap property is then an empty array.
  if (icon != nullptr) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) pixmaps_.push_back(to_argb(icon, size));
  }

  // The menu first, so that a panel reading the item finds it.
  root_ = dbusmenu_menuitem_new();
  // The order of these calls is the order in the menu: open, toggle, separator, quit. The labels
  // hold until set_texts replaces them, while the ids stay fixed.
  open_ = add_item("open", "Open tarnel");
  toggle_ = add_item("toggle", "Pause monitoring");
  DbusmenuMenuitem* separator = dbusmenu_menuitem_new();
  dbusmenu_menuitem_property_set(separator, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
  dbusmenu_menuitem_child_append(root_, separator);
  g_object_unref(separator);
  quit_ = add_item("quit", "Quit tarnel");

  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus_ == nullptr) {
    tray_log()->warn("no session bus ({}): the tray icon is not shown; {}", take_gerror(error),
                     log::own(kNoTrayConsequence));
    return;
  }
  menu_server_ = dbusmenu_server_new(kMenuPath);
  dbusmenu_server_set_root(menu_server_, root_);

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  guint registration =
      g_dbus_connection_register_object(bus_, kItemPath, node->interfaces[0], &vtable, this, nullptr, &error);
  // The registration keeps its own reference to the interface description, so ours can go whether
  // or not it succeeded.
  g_dbus_node_info_unref(node);
  if (registration == 0) {
    tray_log()->warn("the tray icon could not be exported ({}); {}", take_gerror(error),
                     log::own(kNoTrayConsequence));
    return;
  }
  // Process 4321 asks for "org.kde.StatusNotifierItem-4321-1". The name is stored and requested
  // before the watch starts, because register_with_watcher sends it as soon as a watcher is seen.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                               nullptr, nullptr);
  // Appeared at once when a watcher runs, vanished at once when none does;
  // later, each time a panel starts.
  g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                 on_watcher_vanished, this, nullptr);
}

// The returned pointer is borrowed: it stays valid only while root_ holds the item.
DbusmenuMenuitem* Tray::add_item(const char* id, const char* label) {
  DbusmenuMenuitem* item = dbusmenu_menuitem_new();
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, label);
  dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
  // The item owns this copy of the id and frees it when it is itself destroyed.
  g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(id), g_free);
  g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), this);
  dbusmenu_menuitem_child_append(root_, item);
  g_object_unref(item);  // the root holds it
  return item;
}

void Tray::on_item_activated(DbusmenuMenuitem* item, guint, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  // The check on the handler matters: calling an empty std::function throws.
  if (id != nullptr && tray->handlers_.menu) tray->handlers_.menu(id);
}

void Tray::set_texts(const TrayTexts& texts) {
  TARNEL_ASSERT_MAIN_THREAD("Tray::set_texts");
  dbusmenu_menuitem_property_set(open_, DBUSMENU_MENUITEM_PROP_LABEL, texts.open.c_str());
  dbusmenu_menuitem_property_set(quit_, DBUSMENU_MENUITEM_PROP_LABEL, texts.quit.c_str());
  dbusmenu_menuitem_property_set(toggle_, DBUSMENU_MENUITEM_PROP_LABEL, texts.toggle.c_str());
  if (texts.tooltip == tooltip_) return;
  // Stored before the signal goes out: NewToolTip carries no text, and a panel that hears it reads
  // the ToolTip property again, which is answered from tooltip_.
  tooltip_ = texts.tooltip;
  if (bus_ != nullptr) {
    g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, "NewToolTip", nullptr, nullptr);
  }
}

// Packs pixmaps_ into one array of (width, height, bytes). The builder is given its type up front,
// so an empty pixmaps_ still ends as a valid empty array.
GVariant* Tray::icon_pixmaps() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const ArgbImage& image : pixmaps_) {
    // Copies the pixels, so the variant does not depend on pixmaps_ afterwards; the "@ay" below
    // takes over its floating reference.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.argb.data(), image.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", image.width, image.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

// Values are built anew for each read, so a changed tooltip_ shows up in the next one. Returning
// null is allowed only with the error set.
GVariant* Tray::on_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
                            GError** error, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  const std::string name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string("main");
  if (name == "Title") return g_variant_new_string(std::string(kProductName).c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName" || name == "AttentionIconName" || name == "OverlayIconName") {
    return g_variant_new_string("");
  }
  if (name == "IconPixmap") return tray->icon_pixmaps();
  if (name == "AttentionIconPixmap" || name == "OverlayIconPixmap") return empty_pixmaps();
  if (name == "ToolTip") {
    // The fields are icon name, icon pixels, title and body; tooltip_ goes in as the title.
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tray->tooltip_.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  // Reached by a property that kItemXml declares but no branch above answers.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

// None of the four declared methods has an out argument, so the same empty reply fits them all.
void Tray::on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  // Answer first: the handler may take a while (showing the window), and a
  // panel waits for the reply.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (std::string_view(method) == "Activate" && tray->handlers_.activate) tray->handlers_.activate();
  // ContextMenu, SecondaryActivate and Scroll do nothing: the panel opens
  // the menu itself from the exported layout.
}

// Sends only the bus name, and the watcher then looks for the item at the protocol's usual path,
// which is why kItemPath must keep its value. The call does not block: on_registered gets the
// outcome, at the latest after 5000 ms.
void Tray::register_with_watcher() {
  g_dbus_connection_call(bus_, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_registered, this);
}

// A null reply covers a refusal as well as a timeout. Nothing is retried here; the next attempt
// comes when a watcher appears again.
void Tray::on_registered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    tray_log()->warn("the panel refused the tray icon ({}); {}", take_gerror(error),
                     log::own(kNoTrayConsequence));
    return;
  }
  g_variant_unref(reply);
}

void Tray::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
  static_cast<Tray*>(self)->register_with_watcher();
}

// Warns once in the Tray's life, since the flag is never reset. With no panel at the start the
// warning comes at once, and a panel that later starts and stops adds no second one.
void Tray::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  if (tray->warned_no_watcher_) return;
  tray->warned_no_watcher_ = true;
  tray_log()->warn(
      "no tray host (org.kde.StatusNotifierWatcher) on the session bus: the tray icon is not shown "
      "until one starts; {}",
      log::own(kNoTrayConsequence));
}

}  // namespace tarnel::app::shell
