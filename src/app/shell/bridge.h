// The page's one way into the program. A user script, run at document start
// in the top frame, defines the frozen `window.__TARNEL__` (invoke, listen,
// unlisten, dialogs) and keeps the launch key in its closure; every call goes
// to the script-message handler "tarnel" with that key. A frame of the page
// (srcdoc or same origin) also sees `window.webkit.messageHandlers`, but not
// the key, which is never in a global, the DOM or a log.
//
// The gate, per call: the launch key and the view showing tarnel://app/, or
// the call is refused; then "shell:dialog.open" and "shell:dialog.save" go
// to the dialogs, any other "shell:…" name is refused with "Command {} not
// allowed by ACL", and every other name goes to the dispatcher ("Command {}
// not found" when it knows none). Each call is answered exactly once, on the
// main loop.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "commands/dispatch.h"

namespace tarnel::app::shell {

// 16 bytes of the system's random source, Z85-encoded (20 characters).
std::string make_launch_key();
std::string z85_encode(std::string_view bytes);  // length a multiple of 4

// The user script that defines `window.__TARNEL__` around `key`.
std::string bridge_script(std::string_view key);

// What the dialogs get: true for the save dialog, the page's options, and
// the responder that answers the page (a path, a list of paths, or null).
using DialogRequest = std::function<void(bool save, const json::Value& options, commands::Responder respond)>;

// One message of the page (`message_json`: {key, cmd, args}) through the
// gate and on to the dialogs or the dispatcher; `page_uri` is the address
// the view shows. `respond` is called exactly once, from any thread.
void handle_page_message(commands::Commands& commands, std::string_view launch_key, std::string_view page_uri,
                         std::string_view message_json, const DialogRequest& dialogs,
                         commands::Responder respond);

// One bridge lives as long as the program, with one launch key; the web
// view it serves may come and go (see page_host.h), and while there is none
// an event has no listener and is dropped: a page that loads later reads the
// state fresh, as at any start.
class Bridge {
 public:
  // Main thread. `commands` must outlive the bridge.
  explicit Bridge(commands::Commands& commands);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void set_dialogs(DialogRequest dialogs) { dialogs_ = std::move(dialogs); }

  // Main thread, before the view's first load: adds the user script and the
  // handler to the view's content manager; the view is the one served from
  // now on.
  void attach(WebKitWebView* view, WebKitUserContentManager* content);
  // Main thread, before that view goes: no call or event reaches it any more.
  void detach();

  // Any thread: sends `event` with the JSON text `payload` to the page's
  // listeners, as an argument of a function call, never spliced into script.
  void emit(std::string_view event, std::string_view payload);

  // Main thread: the page's calls not answered yet (a command running, a
  // dialog open); the view is not let go while there are any.
  size_t calls_in_flight() const { return in_flight_; }

 private:
  static gboolean on_message(WebKitUserContentManager* content, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);

  WebKitWebView* view_ = nullptr;                // main thread only
  WebKitUserContentManager* content_ = nullptr;  // main thread only
  commands::Commands& commands_;
  const std::string key_;
  DialogRequest dialogs_;
  size_t in_flight_ = 0;  // main thread only
};

}  // namespace tarnel::app::shell
