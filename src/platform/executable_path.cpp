// The running executable's path from the kernel.
#include "platform/executable_path.h"

#include <system_error>

#include "platform/os_error.h"
#include "platform/user_install.h"

namespace tarnel::platform {

Result<std::filesystem::path> running_executable_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return os_error(ec.value());
  return path;
}

Result<std::filesystem::path> stable_executable_path() {
  TRY_ASSIGN(std::filesystem::path executable, running_executable_path());
  return stable_program_path(executable);
}

std::filesystem::path stable_program_path(const std::filesystem::path& executable) {
  if (auto root = user_install_root(executable)) return *root / "current" / kFrontProgram;
  // The desktop program and the connector are started through the front
  // beside them; another executable (a test build) starts itself.
  const std::string name = executable.filename().string();
  if (name != kFrontProgram && is_version_program(name)) return executable.parent_path() / kFrontProgram;
  return executable;
}

}  // namespace tarnel::platform
