// The web view of the window "main": the page compiled into the program,
// served on our own scheme at tarnel://app/ and nothing else. The view
// loads no other address, opens no window, downloads nothing, keeps its
// zoom at 1 and keeps its website data in the program's own XDG folders.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "app/shell/window.h"

namespace tarnel::app::shell {

// The page's address; every request of the page lies below it.
inline constexpr std::string_view kPageUri = "tarnel://app/";

// True when `uri` is the page or one of its files (the scheme and host
// exactly, then a path).
bool is_page_uri(std::string_view uri);

// Lets one finger's touch sequence through at a time. A second finger on a
// touchscreen starts WebKit's pinch, which scales the page whatever its
// zoom level says; the page uses no multi-touch.
class SingleTouch {
 public:
  enum class Phase { Begin, Update, End };  // End also for a cancel
  // True when the event of `sequence` may reach the view.
  bool pass(Phase phase, const void* sequence);

 private:
  const void* active_ = nullptr;
  bool held_ = false;
};

// The context, its processes (one web process, one network process) and
// the view live and go together: a WebView made again starts them afresh.
class WebView {
 public:
  struct Options {
    // The end-to-end build driven by WebDriver: automation allowed and the
    // view made controlled-by-automation.
    bool automation = false;
    // Main thread: the page's web process ended on its own (crashed or ran
    // out of memory); called from the view's signal, so a reload belongs to
    // a later turn.
    std::function<void()> on_crash;
  };

  // Main thread, before the first load: the context with the scheme
  // registered secure and CORS-enabled, the settings, the view inside
  // `window`. Nothing is loaded yet.
  WebView(MainWindow& window, Options options);
  // Main thread: the view leaves the window; its processes end.
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Main thread: loads tarnel://app/ (once the shared state is registered,
  // so the page's first calls find it).
  void load_page();

  WebKitWebView* view() const { return view_; }
  WebKitWebContext* context() const { return context_; }
  WebKitUserContentManager* content() const { return content_; }

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_zoom(GObject* object, GParamSpec* spec, gpointer self);
  static gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer self);
  static gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean on_touch(GtkWidget* widget, GdkEventTouch* event, gpointer self);
  static gboolean on_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_automation(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_for_automation(WebKitAutomationSession* session, gpointer self);

  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::function<void()> on_crash_;
  SingleTouch touch_;
};

}  // namespace tarnel::app::shell
