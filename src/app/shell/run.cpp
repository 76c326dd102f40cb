#include "app/shell/run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <optional>

#include "app/arguments.h"
#include "app/logging.h"
#include "app/shell/appearance.h"
#include "app/shell/bridge.h"
#include "app/shell/dialogs.h"
#include "app/shell/drops.h"
#include "app/shell/gtk_desktop.h"
#include "app/shell/icon.h"
#include "app/shell/notifications.h"
#include "app/shell/page_host.h"
#include "app/shell/restart.h"
#include "common/log.h"
#include "platform/dirs.h"
#include "platform/fatal_signal.h"

namespace tarnel::app::shell {

namespace {

constexpr size_t kContextStack = 8'388'608;

// What the program is built with and loads once: for now the mark as the
// default window icon (null when it cannot be decoded).
struct AppContext {
  GObjectPtr<GdkPixbuf> icon;
};

void* build_context(void* out) {
  platform::ThreadSignalStack signal_stack;
  static_cast<AppContext*>(out)->icon = load_mark();
  return nullptr;
}

// Built on a thread of its own with a large stack, as the generated
// context will need, never on the main thread's.
AppContext generate_app_context() {
  AppContext context;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int failed = pthread_create(&thread, &attr, build_context, &context);
  pthread_attr_destroy(&attr);
  if (failed != 0) {
    std::fprintf(stderr, "tarnel: a thread with an 8 MiB stack could not be created\n");
    end_process(kSetupFailedStatus);
  }
  pthread_join(thread, nullptr);
  return context;
}

std::string activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// A second start's connection while its line arrives. Each is watched on the
// main loop on its own and dropped after a second, so a peer that connects
// and sends nothing costs the window nothing.
struct PendingRequest {
  platform::InstanceConnection connection;
  ShellParts* parts;
  guint watch = 0;
  guint timer = 0;
};

}  // namespace

// The connections waiting for their line, oldest first. At most a few are
// kept: a new one pushes out the oldest, since a real second start writes its
// line at once and an idle peer must not use up the process's descriptors.
struct InstanceRequests {
  std::list<PendingRequest*> waiting;
};

namespace {

constexpr size_t kMaxPendingRequests = 16;
constexpr guint kRequestWaitMs = 1000;

void drop_request(PendingRequest* pending) {
  if (pending->watch != 0) g_source_remove(pending->watch);
  if (pending->timer != 0) g_source_remove(pending->timer);
  pending->parts->requests->waiting.remove(pending);
  delete pending;
}

gboolean on_request_readable(gint, GIOCondition, gpointer data) {
  auto* pending = static_cast<PendingRequest*>(data);
  auto request = pending->connection.read_more();
  if (!request) return G_SOURCE_CONTINUE;
  ShellParts* parts = pending->parts;
  pending->watch = 0;  // ends with this call's G_SOURCE_REMOVE
  drop_request(pending);
  if (request->ok()) {
    parts->app->on_second_instance((*request)->token);
  } else {
    log::get("tarnel_lib::shell")->warn("second start: {}", request->error());
  }
  return G_SOURCE_REMOVE;
}

gboolean on_request_timeout(gpointer data) {
  auto* pending = static_cast<PendingRequest*>(data);
  pending->timer = 0;  // ends with this call's G_SOURCE_REMOVE
  log::get("tarnel_lib::shell")->warn("second start: the request was not sent in time");
  drop_request(pending);
  return G_SOURCE_REMOVE;
}

gboolean on_instance_request(gint, GIOCondition, gpointer data) {
  // The socket was shut as the program began to end by a fatal signal; it
  // would stay readable for good.
  if (platform::ending_by_fatal_signal()) return G_SOURCE_REMOVE;
  auto* parts = static_cast<ShellParts*>(data);
  auto connection = platform::accept_instance_connection(parts->guard->listener());
  if (!connection.ok()) {
    log::get("tarnel_lib::shell")->warn("second start: {}", connection.error());
    return G_SOURCE_CONTINUE;
  }
  if (parts->requests == nullptr) parts->requests = new InstanceRequests;
  if (parts->requests->waiting.size() >= kMaxPendingRequests) {
    log::get("tarnel_lib::shell")->warn("second start: too many requests waiting; the oldest was closed");
    drop_request(parts->requests->waiting.front());
  }
  auto* pending = new PendingRequest{std::move(connection).value(), parts};
  parts->requests->waiting.push_back(pending);
  pending->watch =
      g_unix_fd_add(pending->connection.fd(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                    on_request_readable, pending);
  pending->timer = g_timeout_add(kRequestWaitMs, on_request_timeout, pending);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run(int argc, char** argv, const TestHooks& hooks) {
  claim_main_thread();
  // Only the end-to-end build, given "--automation", is driven over
  // WebDriver; the driver names its inspector server in the environment.
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    automation = automation || (hooks && std::string_view(argv[i]) == "--automation");
  if (!automation) {
    // No inspector server may be opened on the page from outside.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // Lives until the process ends: the main loop, the tray and the hooks
  // point into it.
  auto* parts = new ShellParts;
  parts->args = arguments_of(argc, argv);

  std::optional<platform::InstanceGuard> guard;
  std::string unguarded;
  if (auto dir = platform::instance_guard_dir(); !dir.ok()) {
    unguarded = dir.error().display();
  } else {
    auto got = platform::acquire_instance_guard(*dir, activation_token());
    if (!got.ok()) {
      std::fprintf(stderr, "tarnel: the running instance could not be reached: %s\n",
                   got.error().display().c_str());
      return 1;
    }
    if (std::holds_alternative<platform::HandedOver>(*got)) return 0;
    guard.emplace(std::get<platform::InstanceGuard>(std::move(*got)));
    parts->guard = &*guard;
  }

  auto logs = platform::prepare_log_dir();
  install_logging(logs.ok() ? *logs : std::filesystem::path());
  if (!logs.ok()) {
    log::get("tarnel_lib::shell")->warn("no log file ({}); logging to standard output only", logs.error());
  }
  if (!unguarded.empty()) {
    log::get("tarnel_lib::shell")
        ->warn("no single-instance guard ({}): a second start opens a second window", unguarded);
  }

  AppContext context = generate_app_context();

  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "tarnel: the display could not be opened; `tarnel --mcp` runs the assistant connector "
                 "without one.\n");
    return 1;
  }
  init_notifications();
  follow_color_scheme();

  parts->window = new MainWindow(context.icon.get());
  GObjectPtr<GdkPixbuf> icon = std::move(context.icon);
  auto desktop = std::make_shared<GtkDesktop>(*parts->window, std::move(icon), [parts](int status) {
    if (parts->guard != nullptr) parts->guard->release();
    end_process(status);
  });
  parts->app = DesktopApp::create(desktop, parts->args);
  parts->bridge = new Bridge(parts->app->commands());
  desktop->set_bridge(parts->bridge);
  auto* dialogs = parts->dialogs = new Dialogs(parts->window->widget());
  parts->bridge->set_dialogs([dialogs](bool save, const json::Value& options, commands::Responder respond) {
    dialogs->request(save, options, std::move(respond));
  });
  Bridge* bridge = parts->bridge;
  parts->drops =
      new Drops([bridge](std::string_view event, std::string_view payload) { bridge->emit(event, payload); });
  // Listens to the window before the set-up step may show it.
  parts->page = new PageHost(*parts->window, *parts->bridge, *parts->drops, parts->app->page_memory(),
                             {automation, {}});
  std::weak_ptr<DesktopApp> weak = parts->app;
  desktop->set_tray_handlers({[weak] {
                                if (auto app = weak.lock()) app->on_tray_activate();
                              },
                              [weak](const std::string& id) {
                                if (auto app = weak.lock()) app->on_tray_menu(id);
                              }});
  parts->app->set_restart([parts](const std::filesystem::path& executable) {
    return restart_program(parts->guard, executable, parts->args);
  });

  if (auto done = parts->app->set_up(); !done.ok()) {
    const std::string message = setup_failure_message(done.error());
    // The error is the record's value; the sentence around it is ours.
    log::get("tarnel_lib")->error("{}{}", log::own(kSetupFailurePrefix), done.error());
    std::fprintf(stderr, "%s\n", message.c_str());
    end_process(kSetupFailedStatus);
  }
  // The shared state is registered: the page's first calls find it.
  parts->page->ready();
  if (parts->guard != nullptr) g_unix_fd_add(parts->guard->listener(), G_IO_IN, on_instance_request, parts);
  if (hooks) hooks(*parts);

  gtk_main();
  end_process(0);
}

}  // namespace tarnel::app::shell
