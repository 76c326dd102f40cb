// The GTK main loop as the rest of the shell meets it: work posted from any
// thread to run there (never waited for), the check that a GTK entry point
// runs on it, and GLib's owned objects and errors at the seam.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <functional>
#include <memory>
#include <string>

#include "common/error.h"

namespace tarnel::app::shell {

// Marks the calling thread as the main loop's; called once by run().
void claim_main_thread();
bool on_main_thread();

// Stops with a message when a GTK entry point is reached off the main
// thread: GTK, the exported D-Bus objects, dbusmenu and libnotify are not
// thread-safe, and a call from an engine thread would corrupt them quietly.
#define TARNEL_ASSERT_MAIN_THREAD(what) ::tarnel::app::shell::assert_main_thread(what)
void assert_main_thread(const char* what);

// Runs `work` on the main loop: at once when called there, otherwise at its
// next turn. Never blocks the caller.
void post_to_main(std::function<void()> work);
// Runs `work` at a later turn of the main loop, also when called there (so
// that the current handler, and the D-Bus reply it owes, finish first).
void post_to_main_later(std::function<void()> work);

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// The message of `error` (freed here) as an AppError; "" when null.
AppError take_gerror(GError* error);

}  // namespace tarnel::app::shell
