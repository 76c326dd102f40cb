// Command open_logs_folder.
#include "commands/open_folders.h"

#include <filesystem>

#include "platform/dirs.h"
#include "platform/opener.h"
#include "platform/os_error.h"

namespace tarnel::commands {

Result<std::string> open_logs_folder(CommandEnv&, const NoArgs&) {
  auto folder = platform::log_dir();
  if (!folder) return AppError::invalid(folder.error().display());
  TRY(platform::create_private_dir(*folder));
  TRY(platform::open_folder(*folder));
  return std::string("null");
}

}  // namespace tarnel::commands
