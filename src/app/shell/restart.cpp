#include "app/shell/restart.h"

#include <gio/gio.h>
#include <spawn.h>
#include <unistd.h>

#include "app/logging.h"
#include "platform/os_error.h"

extern char** environ;

namespace tarnel::app::shell {

void end_process(int status) {
  flush_logs();
  // Replies and signals still queued for the session bus go out first.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

Result<void> restart_program(platform::InstanceGuard* guard, const std::filesystem::path& executable,
                             const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = executable.string();
  argv.push_back(program.data());
  std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  for (std::string& arg : rest) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Released before the start: the new process must find the guard free,
  // or it would hand itself over to us and end.
  if (guard != nullptr) guard->release();
  pid_t child = 0;
  int failed = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (failed == 0) end_process(0);
  AppError error = platform::os_error(failed);
  if (guard != nullptr) {
    auto dir = platform::instance_guard_dir();
    if (dir.ok()) {
      auto again = platform::acquire_instance_guard(*dir, "");
      if (again.ok() && std::holds_alternative<platform::InstanceGuard>(*again)) {
        *guard = std::get<platform::InstanceGuard>(std::move(*again));
      }
    }
  }
  return error;
}

}  // namespace tarnel::app::shell
