/*
 * Builds the GTK top-level window and mirrors its shown and active state in two atomic flags
 * through signal handlers. The public methods only ask GTK for a change; the handlers record what
 * happened, so a show or hide asked for elsewhere is seen too. The handlers get the object as a
 * raw pointer, so it has to live as long as the window can send signals.
 */
#include "app/shell/window.h"

#include <string>

#include "app/shell/main_loop.h"
#include "common/product.h"

namespace tarnel::app::shell {

MainWindow::MainWindow(GdkPixbuf* icon) {
  TARNEL_ASSERT_MAIN_THREAD("MainWindow");
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_widget_set_name(GTK_WIDGET(window_), "main");
  gtk_window_set_title(window_, std::string(kProductName).c_str());
  gtk_window_set_default_size(window_, 1000, 680);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  hints.min_width = 760;
  hints.min_height = 520;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (icon != nullptr) gtk_window_set_icon(window_, icon);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active), this);
  g_signal_connect(window_, "show", G_CALLBACK(on_visibility), this);
  g_signal_connect(window_, "hide", G_CALLBACK(on_visibility), this);
}

gboolean MainWindow::on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  // Closing only hides: the program lives on in the tray, and the engine
  // keeps working.
  gtk_widget_hide(widget);
  // TRUE stops GTK's default handling, which would destroy the window and leave window_ dangling.
  return TRUE;
}

void MainWindow::on_active(GObject* object, GParamSpec*, gpointer self) {
  static_cast<MainWindow*>(self)->active_ = gtk_window_is_active(GTK_WINDOW(object));
}

void MainWindow::on_visibility(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  const bool visible = gtk_widget_get_visible(widget);
  // Stored before the listener runs, so a listener that asks visible() gets the new state.
  self->visible_ = visible;
  if (self->listener_) self->listener_(visible);
}

void MainWindow::present(std::string_view startup_token) {
  TARNEL_ASSERT_MAIN_THREAD("MainWindow::present");
  gtk_window_deiconify(window_);
  // Set before the window is shown and presented; the copy adds the terminating zero a string_view
  // lacks.
  if (!startup_token.empty()) gtk_window_set_startup_id(window_, std::string(startup_token).c_str());
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void MainWindow::show() {
  TARNEL_ASSERT_MAIN_THREAD("MainWindow::show");
  gtk_widget_show(GTK_WIDGET(window_));
}

void MainWindow::request_close() {
  TARNEL_ASSERT_MAIN_THREAD("MainWindow::request_close");
  // Takes the same delete-event path as the close button, so on_delete hides the window.
  gtk_window_close(window_);
}

}  // namespace tarnel::app::shell
