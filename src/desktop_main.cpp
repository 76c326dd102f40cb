// tarnel-desktop: the desktop program, which the `tarnel` front starts for
// every start but the connector's. Started directly with "--mcp" as its first
// argument it is the connector too (the end-to-end build has no front).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/shell/run.h"
#include "mcp/server.h"
#include "platform/dirs.h"
#ifdef TARNEL_E2E
#include "app/shell/e2e/e2e_hooks.h"
#endif

namespace {

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using tarnel::platform::DataFolderOf;
  if (argc > 1 && std::strcmp(argv[1], "--mcp") == 0) {
    if (!tarnel::platform::start_with_private_data_dir(DataFolderOf::Connector)) return 1;
    return tarnel::mcp::mcp_main();
  }
  if (!has_display()) {
    std::fputs(
        "tarnel: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
        "`tarnel --mcp` runs the assistant connector without one.\n",
        stderr);
    return 1;
  }
  // Before the shell starts: the web view makes its folders in it.
  if (!tarnel::platform::start_with_private_data_dir(DataFolderOf::Desktop)) return 1;
#ifdef TARNEL_E2E
  return tarnel::app::shell::run(argc, argv, tarnel::app::shell::e2e::install_hooks);
#else
  return tarnel::app::shell::run(argc, argv);
#endif
}
