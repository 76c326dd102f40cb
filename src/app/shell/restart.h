// Starting the program over: the running instance gives up its guard,
// starts `executable` with its own arguments and ends with status 0.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/instance_guard.h"

namespace tarnel::app::shell {

// Returns only when the new process could not be started; the guard is
// then taken again (or the error says why it could not be).
Result<void> restart_program(platform::InstanceGuard* guard, const std::filesystem::path& executable,
                             const std::vector<std::string>& args);

// Flushes the log and ends the process at once with `status`. Static
// destructors must not run: the engine's threads are never joined and still
// use what they would tear down.
[[noreturn]] void end_process(int status);

}  // namespace tarnel::app::shell
