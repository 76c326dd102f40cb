// Files dropped on the page, taken at the GTK level before WebKit sees the
// drag: only text/uri-list drags, only local file URIs, each turned into a
// path with g_filename_from_uri. The page hears "drag-drop" events with
// {type: "enter" | "over" | "leave" | "drop", paths}. Other drags (text
// moved inside the page) stay WebKit's.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::app::shell {

// The local paths of a text/uri-list: comments, blank lines, other
// schemes, remote hosts and paths that are not valid UTF-8 are left out.
std::vector<std::string> paths_from_uri_list(std::string_view list);

// The event's payload as JSON text.
std::string drag_drop_payload(std::string_view type, const std::vector<std::string>& paths);

class Drops {
 public:
  using Emit = std::function<void(std::string_view event, std::string_view payload)>;

  // Main thread. Lives as long as the program, as the web views it serves
  // come and go.
  explicit Drops(Emit emit);
  Drops(const Drops&) = delete;
  Drops& operator=(const Drops&) = delete;

  // Main thread: takes the drags of `widget`, a new web view, from now on
  // (the handlers go with the widget); a drag half-way over the view before
  // is forgotten.
  void attach(GtkWidget* widget);

  // A whole drop of `uri_list` as the drag handlers take it: the data read
  // while hovering ("enter"), then the drop. What the end-to-end hooks use
  // in place of a pointer dragging files from another program.
  void drop_uri_list(std::string_view uri_list);

 private:
  static bool offers_uris(GdkDragContext* context);
  static gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                            gpointer self);
  static void on_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                          gpointer self);
  static void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                      guint info, guint time, gpointer self);

  void send(std::string_view type);
  // The drag's text/uri-list arrived: "enter" while hovering, "drop" when
  // dropping. True when it was the drop.
  bool receive(std::string_view uri_list);

  Emit emit_;
  bool requested_ = false;  // the drag's data was asked for
  bool entered_ = false;    // "enter" was sent
  bool dropping_ = false;
  unsigned leave_turn_ = 0;  // a leave waits one turn for a drop that may follow
  std::vector<std::string> paths_;
};

}  // namespace tarnel::app::shell
