// Where the running program's executable is, for entries that start it
// again (launch at sign-in, the assistant's configuration, the restart
// after an update).
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnel::platform {

// The real path of the running executable (/proc/self/exe), or the system's
// error when it cannot be read.
Result<std::filesystem::path> running_executable_path();

// The path that keeps starting this program across updates: inside the
// user-level install (user_install.h) <root>/current/tarnel, else the front
// `tarnel` beside the desktop program or the connector, else the real path
// of the running executable.
Result<std::filesystem::path> stable_executable_path();

// The same for `executable`, a real path.
std::filesystem::path stable_program_path(const std::filesystem::path& executable);

}  // namespace tarnel::platform
