// The tray icon: our own StatusNotifierItem on the session bus (GDBus), with
// its menu exported by libdbusmenu-glib, registered with the panel's
// org.kde.StatusNotifierWatcher, and again whenever a watcher appears (a
// panel that restarts). A left click (Activate) shows the main window; the
// menu opens on a right click (ItemIsMenu false).
//
// Without a session bus or a watcher the program runs on without a tray:
// closing the window still only hides it, and starting the program again
// brings it back through the single-instance guard.
#pragma once

#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <string>
#include <vector>

#include "app/shell/icon.h"
#include "app/tray_texts.h"

namespace tarnel::app::shell {

class Tray {
 public:
  struct Handlers {
    std::function<void()> activate;                   // left click
    std::function<void(const std::string& id)> menu;  // "open", "toggle", "quit"
  };

  // Main thread. Exports the item and the menu with the English texts and
  // the tooltip "tarnel"; a missing session bus is logged as a warning.
  Tray(GdkPixbuf* icon, Handlers handlers);
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Main thread: new menu texts and tooltip.
  void set_texts(const TrayTexts& texts);

 private:
  static void on_method(GDBusConnection*, const char* sender, const char* path, const char* interface,
                        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer self);
  static GVariant* on_property(GDBusConnection*, const char* sender, const char* path, const char* interface,
                               const char* property, GError** error, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer self);
  static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);

  DbusmenuMenuitem* add_item(const char* id, const char* label);
  void register_with_watcher();
  GVariant* icon_pixmaps() const;

  Handlers handlers_;
  std::vector<ArgbImage> pixmaps_;
  std::string tooltip_;
  GDBusConnection* bus_ = nullptr;
  std::string bus_name_;
  DbusmenuServer* menu_server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;
  DbusmenuMenuitem* open_ = nullptr;
  DbusmenuMenuitem* toggle_ = nullptr;
  DbusmenuMenuitem* quit_ = nullptr;
  bool warned_no_watcher_ = false;
};

}  // namespace tarnel::app::shell
