#include "app/shell/webview.h"

#include <gdk/gdkkeysyms.h>

#include <filesystem>

#include "app/page_files.h"
#include "app/shell/main_loop.h"
#include "app/shell/restart.h"
#include "app/tray_texts.h"
#include "common/log.h"
#include "common/product.h"
#include "platform/dirs.h"

namespace tarnel::app::shell {

namespace {

log::Logger view_log() {
  return log::get("tarnel_lib::webview");
}

constexpr const char* kScheme = "tarnel";

void fail_request(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Every request of our scheme is answered from the compiled table; no path
// reaches the disk, and a host other than the page's gets an error.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_page_uri(uri)) {
    fail_request(request, "only the page's own files are served");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  PageResponse page = serve_page_file(embedded_assets(), path != nullptr ? path : "/", page_content_policy());

  GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (page.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", page.content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

WebKitWebContext* make_context(bool automation) {
  // The page's storage lives with the program's files, never in a shared
  // browser profile.
  std::string data;
  if (auto dir = platform::data_dir(); dir.ok()) data = (*dir / "webkit").string();
  const std::filesystem::path cache_folder =
      std::filesystem::path(g_get_user_cache_dir()) / std::string(kAppIdentifier);
  // WebKit makes its cache folders with the process's umask: the program's
  // own folder around them is the owner's alone, whatever that umask. One
  // that another account made first (in a cache folder open to all), or can
  // write to, gets nothing: the cache then lives in the data folder, which
  // was held to the same rule before the program started.
  std::string cache = (cache_folder / "webkit").string();
  if (auto own = platform::prepare_own_folder(cache_folder, "cache folder"); !own) {
    view_log()->warn("{}; the page's cache is kept in the data folder", own.error());
    cache = data.empty() ? std::string() : data + "-cache";
  }
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data.empty() ? nullptr : data.c_str(), "base-cache-directory",
      cache.empty() ? nullptr : cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // Secure, so that navigator.clipboard works; CORS-enabled, as the module
  // script is fetched in CORS mode. Both before the first load.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, nullptr, nullptr);

  // navigator.languages: the session's language by the tray's rule, so the
  // page's own choice from it agrees with the tray and the notifications.
  const std::string language = resolve_language("");
  const gchar* languages[] = {language.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(context, languages);

  g_signal_connect(context, "download-started", G_CALLBACK(on_download), nullptr);
  webkit_web_context_set_automation_allowed(context, automation);
  return context;
}

WebKitSettings* make_settings() {
  WebKitSettings* settings = webkit_settings_new();
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  // Hyperlink auditing is off in this WebKit and its setter only warns.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_settings_set_enable_dns_prefetching(settings, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_zoom_text_only(settings, FALSE);
  return settings;
}

}  // namespace

bool is_page_uri(std::string_view uri) {
  return uri.starts_with(kPageUri);
}

WebView::WebView(MainWindow& window, Options options) : on_crash_(std::move(options.on_crash)) {
  TARNEL_ASSERT_MAIN_THREAD("WebView");
  context_ = make_context(options.automation);
  content_ = webkit_user_content_manager_new();
  WebKitSettings* settings = make_settings();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content_, "settings", settings, "is-controlled-by-automation",
                                       options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(on_zoom), this);
  g_signal_connect(view_, "scroll-event", G_CALLBACK(on_scroll), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(view_, "touch-event", G_CALLBACK(on_touch), this);
  g_signal_connect(view_, "event", G_CALLBACK(on_event), this);
  if (options.automation) g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation), this);
  gtk_container_add(GTK_CONTAINER(window.widget()), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

WebView::~WebView() {
  TARNEL_ASSERT_MAIN_THREAD("~WebView");
  // Whoever else still holds the objects a moment longer reaches this
  // object no more.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(context_, this);
  // The window held the view's only reference; with the view the page's
  // web process ends, and with the context the network process.
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(content_);
  g_object_unref(context_);
}

void WebView::load_page() {
  TARNEL_ASSERT_MAIN_THREAD("WebView::load_page");
  webkit_web_view_load_uri(view_, std::string(kPageUri).c_str());
}

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_page_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        // Refused, never handed to a browser or the system's opener: the
        // page has no outside links.
        view_log()->warn("navigation away from the page refused");
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);  // would be a download
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
  }
  return FALSE;
}

void WebView::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  view_log()->error(
      "the page's web process ended ({}); loading the page again",
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? log::own("out of memory") : log::own("crashed"));
  if (self->on_crash_) self->on_crash_();
}

void WebView::on_zoom(GObject* object, GParamSpec*, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(object);
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

gboolean WebView::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  // Ctrl+wheel would zoom; the page is laid out for one size.
  return (event->state & GDK_CONTROL_MASK) != 0 ? TRUE : FALSE;
}

gboolean WebView::on_key(GtkWidget*, GdkEventKey* event, gpointer) {
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      return TRUE;
    default:
      return FALSE;
  }
}

bool SingleTouch::pass(Phase phase, const void* sequence) {
  switch (phase) {
    case Phase::Begin:
      if (held_) return false;
      held_ = true;
      active_ = sequence;
      return true;
    case Phase::Update:
      return held_ && sequence == active_;
    case Phase::End:
      if (!held_ || sequence != active_) return false;
      held_ = false;
      active_ = nullptr;
      return true;
  }
  return false;
}

gboolean WebView::on_touch(GtkWidget*, GdkEventTouch* event, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  SingleTouch::Phase phase = SingleTouch::Phase::Update;
  if (event->type == GDK_TOUCH_BEGIN) phase = SingleTouch::Phase::Begin;
  if (event->type == GDK_TOUCH_END || event->type == GDK_TOUCH_CANCEL) phase = SingleTouch::Phase::End;
  return self->touch_.pass(phase, event->sequence) ? FALSE : TRUE;
}

gboolean WebView::on_event(GtkWidget*, GdkEvent* event, gpointer) {
  // A touchpad pinch would scale the page as a touchscreen's does.
  return event->type == GDK_TOUCHPAD_PINCH ? TRUE : FALSE;
}

void WebView::on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_for_automation), self);
  // The program lives as long as the session that drives it.
  g_object_weak_ref(
      G_OBJECT(session), [](gpointer, GObject*) { post_to_main_later([] { end_process(0); }); }, nullptr);
}

WebKitWebView* WebView::on_create_for_automation(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  gtk_widget_show(gtk_widget_get_toplevel(GTK_WIDGET(self->view_)));
  return self->view_;
}

}  // namespace tarnel::app::shell
