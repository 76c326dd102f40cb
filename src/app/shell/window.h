// The main window "main": created hidden at 1000 x 680, centred, never
// smaller than 760 x 520, titled "tarnel" with the mark as its icon. A
// close request hides it (the tray and a second start bring it back); its
// focus is kept as a flag the review notification reads from any thread.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <string_view>

namespace tarnel::app::shell {

class MainWindow {
 public:
  // Main thread. `icon` may be null.
  explicit MainWindow(GdkPixbuf* icon);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Main thread: out of the minimised state, shown, focused; `startup_token`
  // (the activation token of the start that asked, or "") lets the
  // compositor give it the focus.
  void present(std::string_view startup_token);
  // Main thread: shown only.
  void show();
  // Main thread: what the window manager's close button sends.
  void request_close();

  // Main thread: `listener` hears every show (true) and hide (false) of
  // the window, whatever asked for it; set once.
  void on_visibility_change(std::function<void(bool visible)> listener) { listener_ = std::move(listener); }

  // Any thread.
  bool focused() const { return visible_ && active_; }
  bool visible() const { return visible_; }

  GtkWindow* widget() const { return window_; }

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_active(GObject* object, GParamSpec* spec, gpointer self);
  static void on_visibility(GtkWidget* widget, gpointer self);

  GtkWindow* window_;
  std::function<void(bool)> listener_;
  std::atomic<bool> active_{false};
  std::atomic<bool> visible_{false};
};

}  // namespace tarnel::app::shell
