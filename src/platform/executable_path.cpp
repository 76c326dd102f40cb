// The running executable's path from the kernel.
#include "platform/executable_path.h"

#include <system_error>

#include "platform/os_error.h"

namespace tarnel::platform {

Result<std::filesystem::path> running_executable_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return os_error(ec.value());
  return path;
}

}  // namespace tarnel::platform
