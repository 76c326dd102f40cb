/*
 * Takes file drags from the web view's GTK signals and reports them to the page as "drag-drop"
 * events. The first motion asks for the URI list, which comes later in on_data(); receive() then
 * sends "enter", or "drop" once on_drop() has set dropping_. Further motions send "over". A leave
 * is held back for a turn and is dropped if leave_turn_ has moved on by then. The flags and paths_
 * describe one drag at a time and are reset when it ends or a new view is attached.
 */
#include "app/shell/drops.h"

#include <nlohmann/json.hpp>

#include "app/shell/main_loop.h"
#include "common/log.h"

namespace tarnel::app::shell {

namespace {

GdkAtom uri_list_atom() {
  return gdk_atom_intern_static_string("text/uri-list");
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::string line(list.substr(start, end - start));
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    gchar* host = nullptr;
    gchar* name = g_filename_from_uri(line.c_str(), &host, nullptr);
    const bool local = host == nullptr || g_strcmp0(host, "localhost") == 0;
    if (name != nullptr && local && g_utf8_validate(name, -1, nullptr)) {
      paths.emplace_back(name);
    } else if (name != nullptr) {
      log::get("tarnel_lib::drops")
          ->warn("a dropped item was left out: {}",
                 local ? log::own("its path is not valid UTF-8") : log::own("it is not on this computer"));
    }
    g_free(name);
    g_free(host);
  }
  return paths;
}

std::string drag_drop_payload(std::string_view type, const std::vector<std::string>& paths) {
  // The ordered type keeps the keys as written: {"type":"drop","paths":["/a"]}. dump() throws on
  // text that is not UTF-8, so the paths must have been checked before.
  nlohmann::ordered_json payload = {{"type", std::string(type)}, {"paths", paths}};
  return payload.dump();
}

Drops::Drops(Emit emit) : emit_(std::move(emit)) {
  TARNEL_ASSERT_MAIN_THREAD("Drops");
}

void Drops::attach(GtkWidget* widget) {
  TARNEL_ASSERT_MAIN_THREAD("Drops::attach");
  requested_ = false;
  entered_ = false;
  dropping_ = false;
  // Makes a leave still waiting from the earlier view out of date, so it cannot reset a drag over
  // the new one.
  ++leave_turn_;
  paths_.clear();
  // Connected handlers run before the view's own (the signals run last), so
  // a file drag never reaches WebKit.
  g_signal_connect(widget, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_data), this);
}

bool Drops::offers_uris(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    // GDK keeps one atom per name, so comparing the pointers is enough.
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
  }
  return false;
}

void Drops::send(std::string_view type) {
  emit_("drag-drop", drag_drop_payload(type, type == "leave" ? std::vector<std::string>{} : paths_));
}

gboolean Drops::on_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* self = static_cast<Drops*>(data);
  // FALSE lets the signal go on to WebKit's own handler; the TRUE below ends it here.
  if (!offers_uris(context)) return FALSE;
  ++self->leave_turn_;  // still above the page
  // The data is asked for once per drag. Until it arrives nothing is sent, so the page does not
  // get "over" before "enter".
  if (!self->requested_) {
    self->requested_ = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (self->entered_) {
    self->send("over");
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void Drops::on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* self = static_cast<Drops*>(data);
  if (!offers_uris(context)) return;
  // This signal has no return value that could claim it, so it has to be stopped by name.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave before every drop: wait a turn to tell them apart.
  const unsigned turn = ++self->leave_turn_;
  post_to_main_later([self, turn] {
    // If the leave took turn 5 and a motion has since made it 6, the drag is still here and
    // nothing happens. dropping_ covers a drop whose data has not arrived yet.
    if (turn != self->leave_turn_ || self->dropping_) return;
    if (self->entered_) self->send("leave");
    self->requested_ = false;
    self->entered_ = false;
    self->paths_.clear();
  });
}

gboolean Drops::on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* self = static_cast<Drops*>(data);
  if (!offers_uris(context)) return FALSE;
  // Set before the request, because receive() tells the drop's data from the hover's by this flag
  // alone.
  self->dropping_ = true;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void Drops::on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                    guint, guint time, gpointer data) {
  auto* self = static_cast<Drops*>(data);
  if (!self->requested_ && !self->dropping_) return;  // WebKit's own request
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const guchar* bytes = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  const std::string_view list =
      (bytes != nullptr && length > 0)
          ? std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length))
          : std::string_view();
  // Only a drop finishes the drag; data read while hovering must leave it running. The FALSE tells
  // the source not to delete its files.
  if (self->receive(list)) gtk_drag_finish(context, TRUE, FALSE, time);
}

bool Drops::receive(std::string_view uri_list) {
  paths_ = paths_from_uri_list(uri_list);
  if (dropping_) {
    // Sent before the reset below, since send() reads paths_.
    send("drop");
    dropping_ = false;
    requested_ = false;
    entered_ = false;
    paths_.clear();
    ++leave_turn_;
    return true;
  }
  if (!entered_) {
    entered_ = true;
    send("enter");
  }
  return false;
}

void Drops::drop_uri_list(std::string_view uri_list) {
  TARNEL_ASSERT_MAIN_THREAD("Drops::drop_uri_list");
  requested_ = true;
  // With dropping_ still false the first pass sends "enter"; the second, with it set, sends "drop"
  // and resets the state.
  receive(uri_list);
  dropping_ = true;
  receive(uri_list);
}

}  // namespace tarnel::app::shell
