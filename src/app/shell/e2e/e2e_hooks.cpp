/*
 * Lets end-to-end tests steer the running shell over the D-Bus session bus. install_hooks() points
 * the updater at a local address, puts a queue of prepared answers in front of the file dialogs
 * and claims the bus name; on_method() then maps each call to the window, the page, the drops or
 * that queue. One Hooks object carries the state shared by the D-Bus calls, the bridge's dialog
 * callback and the window's "map" handler. Page and Run get their results from scripts in the web
 * view, so those replies are sent from a callback after on_method() has returned.
 */
#include "app/shell/e2e/e2e_hooks.h"

#include <gio/gio.h>

#include <deque>
#include <utility>

#include "common/log.h"
#include "platform/executable_path.h"

namespace tarnel::app::shell::e2e {

namespace {

// GDBus itself turns away methods and argument types that are not listed here. A method added here
// needs its branch in on_method(), or its caller waits without an answer, and the types must agree
// with the format strings used below.
constexpr const char* kXml = R"(<node>
  <interface name="app.tarnel.desktop.E2E">
    <method name="WindowState"><arg name="state" type="s" direction="out"/></method>
    <method name="RequestClose"/>
    <method name="Restart"/>
    <method name="AnswerDialogs"><arg name="answers" type="aas" direction="in"/></method>
    <method name="Dialogs"><arg name="asked" type="s" direction="out"/></method>
    <method name="Drop"><arg name="paths" type="as" direction="in"/></method>
    <method name="Page"><arg name="page" type="s" direction="out"/></method>
    <method name="ReleasePage"/>
    <method name="Run"><arg name="script" type="s" direction="in"/><arg name="result" type="s" direction="out"/></method>
  </interface>
</node>)";

constexpr const char* kFailed = "app.tarnel.desktop.E2E.Failed";

struct Hooks {
  ShellParts* parts;
  std::deque<std::vector<std::string>> answers;
  nlohmann::json asked = nlohmann::json::array();
  int64_t shown_at_us = 0;  // the window's latest show, on the real-time clock
};

// "&s" lends a pointer into the array; emplace_back() copies the text, so the caller may release
// the array afterwards.
std::vector<std::string> strings_of(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const char* item = nullptr;
  while (g_variant_iter_next(&iter, "&s", &item)) out.emplace_back(item);
  return out;
}

// What the chooser was asked for, as the tests read it: the page's options
// as given and the patterns the chooser's filters got.
nlohmann::json describe(bool save, const json::Value& raw) {
  // The raw options are kept beside the checked ones, so a test can compare what the page sent
  // with what the chooser would get. Options that fail the check give `error` and none of the
  // fields below.
  nlohmann::json asked = {{"kind", save ? "save" : "open"}, {"options", raw}};
  auto options = read_dialog_options(save, raw);
  if (!options.ok()) {
    asked["error"] = options.error().display();
    return asked;
  }
  nlohmann::json filters = nlohmann::json::array();
  for (const DialogFilter& filter : options->filters)
    filters.push_back({{"name", filter.name}, {"patterns", filter.patterns}});
  asked["title"] = options->title;
  asked["directory"] = options->directory;
  asked["multiple"] = options->multiple;
  asked["defaultPath"] = options->default_path;
  asked["filters"] = std::move(filters);
  return asked;
}

// Queued answers stand in for the user; without one the real chooser opens.
void request_dialog(Hooks& hooks, bool save, const json::Value& raw, commands::Responder respond) {
  // Recorded before the ways part, so the list also holds requests with bad options and those the
  // real chooser answers.
  hooks.asked.push_back(describe(save, raw));
  auto options = read_dialog_options(save, raw);
  // Bad options go to the real Dialogs even with answers queued: the page gets the same error as
  // without hooks, and the queued answer stays for the next dialog.
  if (!options.ok() || hooks.answers.empty()) {
    hooks.parts->dialogs->request(save, raw, std::move(respond));
    return;
  }
  std::vector<std::string> chosen = std::move(hooks.answers.front());
  hooks.answers.pop_front();
  // An empty answer acts as a cancel and gives null. Several paths without `multiple` give only
  // the first.
  respond(dialog_answer(*options, chosen));
}

// JSON text that gdbus prints back unchanged but for doubled backslashes:
// ASCII only and no single quote.
std::string printable_json(const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string out;
  for (char c : text) {
    if (c == '\'') {
      out += "\\u0027";
    } else {
      out += c;
    }
  }
  return out;
}

// Builds the same kind of text/uri-list that a real drag carries and sends it through the drag
// code. A path that is not absolute has no URI; the call then fails before anything is dropped,
// even if earlier paths were good.
void drop(Hooks& hooks, GVariant* parameters, GDBusMethodInvocation* invocation) {
  // This is a reference of our own, so the error path and the normal one both release it.
  GVariant* given = g_variant_get_child_value(parameters, 0);
  std::string list;
  for (const std::string& path : strings_of(given)) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
      g_variant_unref(given);
      g_dbus_method_invocation_return_dbus_error(invocation, kFailed, error->message);
      g_error_free(error);
      return;
    }
    list += uri;
    // paths_from_uri_list() splits at the line feed and strips the carriage return.
    list += "\r\n";
    g_free(uri);
  }
  g_variant_unref(given);
  hooks.parts->drops->drop_uri_list(list);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// What the page shows now, read in the page: {"view": false} while there
// is no web view, else the document's state, its text, whether the bridge
// is there, the first contentful paint and the first frame with the page's
// data (ui/src/app/AppRoot.tsx), in ms since the epoch (or null), and when
// the window was last shown, on the same clock.
void read_page(Hooks& hooks, GDBusMethodInvocation* invocation) {
  WebView* view = hooks.parts->page->view();
  if (view == nullptr) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", R"({"view":false})"));
    return;
  }
  static constexpr const char* kScript = R"JS(JSON.stringify((() => {
  const at = (entry) => (entry ? performance.timeOrigin + entry.startTime : null);
  return {
    view: true,
    readyState: document.readyState,
    visibility: document.visibilityState,
    bridge: !!window.__TARNEL__,
    text: document.body ? document.body.innerText : "",
    firstContentfulPaint: at(performance.getEntriesByName("first-contentful-paint", "paint")[0]),
    pageDrawn: at(performance.getEntriesByName("tarnel:page-drawn", "mark")[0]),
  };
})()))JS";
  // Returns at once; the callback runs when the script has ended. The pair is on the heap because
  // this function's locals are gone by then.
  webkit_web_view_evaluate_javascript(
      view->view(), kScript, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The binding copies the two pointers out of the pair, so they stay usable after the
        // delete on the next line.
        auto [hooks, invocation] = *static_cast<std::pair<Hooks*, GDBusMethodInvocation*>*>(data);
        delete static_cast<std::pair<Hooks*, GDBusMethodInvocation*>*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // A null value means the script failed, and only then is `error` set.
        if (value == nullptr) {
          g_dbus_method_invocation_return_dbus_error(invocation, kFailed, error->message);
          g_error_free(error);
          return;
        }
        char* text = jsc_value_to_string(value);
        nlohmann::json page = nlohmann::json::parse(text != nullptr ? text : "", nullptr, false);
        g_free(text);
        g_object_unref(value);
        if (page.is_object()) {
          // From microseconds to milliseconds, the unit of the page's own times: 1500000 becomes
          // 1500.0. Zero means the window has not been shown since the hooks were installed, and
          // gives null.
          page["shownAt"] = hooks->shown_at_us != 0 ? nlohmann::json(hooks->shown_at_us / 1000.0) : nullptr;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", printable_json(page).c_str()));
      },
      new std::pair<Hooks*, GDBusMethodInvocation*>(&hooks, invocation));
}

// The body runs as an async function in the page's own world.
void run_script(Hooks& hooks, GVariant* parameters, GDBusMethodInvocation* invocation) {
  WebView* view = hooks.parts->page->view();
  if (view == nullptr) {
    g_dbus_method_invocation_return_dbus_error(invocation, kFailed, "there is no web view");
    return;
  }
  const char* script = nullptr;
  g_variant_get(parameters, "(&s)", &script);
  // The inner function lets the script use `return` and `await` while the outer one still turns
  // its result into JSON: "return 1 + 1;" answers "2". An undefined result becomes null, as
  // JSON.stringify() gives no text for it. The line break after the script keeps a closing //
  // comment from swallowing the brace.
  const std::string body = std::string("const result = await (async () => {\n") + script +
                           "\n})();\nreturn JSON.stringify(result === undefined ? null : result);";
  // WebKit waits for the promise the body returns, so a script that awaits something is answered
  // only when it has finished.
  webkit_web_view_call_async_javascript_function(
      view->view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* invocation = static_cast<GDBusMethodInvocation*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // A script that throws or rejects ends here too, and the test sees its message as a D-Bus
        // error.
        if (value == nullptr) {
          g_dbus_method_invocation_return_dbus_error(invocation, kFailed, error->message);
          g_error_free(error);
          return;
        }
        char* text = jsc_value_to_string(value);
        nlohmann::json answer = nlohmann::json::parse(text != nullptr ? text : "", nullptr, false);
        g_free(text);
        g_object_unref(value);
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(s)", printable_json(answer).c_str()));
      },
      invocation);
}

// Each call must be answered exactly once, since returning a value or an error uses up the
// invocation. drop(), read_page() and run_script() do this themselves; the other branches answer
// here.
void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* hooks = static_cast<Hooks*>(data);
  ShellParts* parts = hooks->parts;
  const std::string_view name = method;
  if (name == "WindowState") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(s)", parts->window->visible() ? "visible" : "hidden"));
  } else if (name == "RequestClose") {
    parts->window->request_close();
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Restart") {
    auto self = platform::running_executable_path();
    // Falls back to the program's first argument when the path of the running executable cannot be
    // found. The next line takes any return from restart() as a failure and reads its error
    // without asking.
    auto failed = parts->app->restart(self ? *self : std::filesystem::path(parts->args.at(0)));
    g_dbus_method_invocation_return_dbus_error(invocation, kFailed, failed.error().display().c_str());
  } else if (name == "AnswerDialogs") {
    GVariant* answers = g_variant_get_child_value(parameters, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, answers);
    // Each step hands over a reference that must be released. Answers join the end of the queue
    // and serve one dialog each: [["/a"], []] picks /a in the first and cancels the second.
    while (GVariant* answer = g_variant_iter_next_value(&iter)) {
      hooks->answers.push_back(strings_of(answer));
      g_variant_unref(answer);
    }
    g_variant_unref(answers);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Dialogs") {
    // The list is not emptied by reading it, so each call returns every request since the start.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(s)", printable_json(hooks->asked).c_str()));
  } else if (name == "Drop") {
    drop(*hooks, parameters, invocation);
  } else if (name == "Page") {
    read_page(*hooks, invocation);
  } else if (name == "ReleasePage") {
    // The reply is the same whether or not the page was let go; Page tells which, by its `view`
    // field.
    parts->page->release_if_hidden();
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Run") {
    run_script(*hooks, parameters, invocation);
  }
}

// Runs once the bus is connected but before the name is asked for, so the object is in place when
// a test sees the name.
void on_bus(GDBusConnection* bus, const char*, gpointer data) {
  static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  g_dbus_connection_register_object(bus, "/app/tarnel/desktop/E2E", node->interfaces[0], &vtable, data,
                                    nullptr, nullptr);
  // The registration keeps its own reference to the interface, so the parsed tree can go.
  g_dbus_node_info_unref(node);
}

// Called only once the name is ours; while another process holds it, this line is not logged.
void on_name(GDBusConnection*, const char* name, gpointer) {
  log::get("tarnel_lib::e2e")->info("test hooks on {}", name);
}

}  // namespace

void install_hooks(ShellParts& parts) {
  // Lives as long as the process, as the parts do.
  auto* hooks = new Hooks{&parts, {}, nlohmann::json::array()};
  // The suite never reaches the internet: the daily update check (a minute
  // after start) goes to a local port where nothing answers.
  UpdaterConfig updater = built_in_updater_config();
  updater.endpoint = "https://127.0.0.1:9/updates/latest.json";
  parts.app->set_updater_config(std::move(updater));
  // When the window was last shown, for the page's timings.
  g_signal_connect(parts.window->widget(), "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Hooks*>(data)->shown_at_us = g_get_real_time();
                   }),
                   hooks);
  // Replaces any dialog handler the bridge had, so a later set_dialogs() would cut the hooks out.
  // The plain pointer stays valid because hooks is never deleted.
  parts.bridge->set_dialogs([hooks](bool save, const json::Value& options, commands::Responder respond) {
    request_dialog(*hooks, save, options, std::move(respond));
  });
  g_bus_own_name(G_BUS_TYPE_SESSION, "app.tarnel.desktop.E2E", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 nullptr, hooks, nullptr);
}

}  // namespace tarnel::app::shell::e2e
