// Where the running program's executable is, for entries that start it
// again (launch at sign-in).
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnel::platform {

// The real path of the running executable (/proc/self/exe), or the system's
// error when it cannot be read.
Result<std::filesystem::path> running_executable_path();

}  // namespace tarnel::platform
