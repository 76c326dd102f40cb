// The desktop program's start, in this order: the single-instance guard
// (a second start hands over and ends here, before GTK), the log, the
// application context on a thread with an 8 MiB stack, GTK, the hidden
// window "main" (its page comes with its first show, page_host.h), the
// set-up step, then the main loop, which never returns.
// Quit and a failed set-up flush the log and end the process at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/shell/bridge.h"
#include "app/shell/dialogs.h"
#include "app/shell/drops.h"
#include "app/shell/page_host.h"
#include "app/shell/window.h"
#include "platform/instance_guard.h"

namespace tarnel::app::shell {

// What test hooks reach of the running program (the e2e build only).
struct InstanceRequests;

struct ShellParts {
  MainWindow* window = nullptr;
  PageHost* page = nullptr;
  Bridge* bridge = nullptr;
  Dialogs* dialogs = nullptr;
  Drops* drops = nullptr;
  std::shared_ptr<DesktopApp> app;
  platform::InstanceGuard* guard = nullptr;  // null when running unguarded
  InstanceRequests* requests = nullptr;      // second starts whose line is still on its way
  std::vector<std::string> args;
};
using TestHooks = std::function<void(ShellParts&)>;

// The desktop mode of `tarnel`: returns 0 after handing over to a running
// instance, 1 when the guard or GTK cannot start; otherwise it ends the
// process itself (0 on quit, 101 when set-up fails).
int run(int argc, char** argv, const TestHooks& hooks = {});

}  // namespace tarnel::app::shell
