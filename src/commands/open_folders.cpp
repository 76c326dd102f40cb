// Command open_logs_folder.
#include "commands/open_folders.h"

#include <filesystem>

#include "platform/dirs.h"
#include "platform/opener.h"
#include "platform/os_error.h"

namespace tarnel::commands {

// Prepares the log folder before asking the opener to show it; a failure in either step ends the
// command with an error instead of null.
Result<std::string> open_logs_folder(CommandEnv&, const NoArgs&) {
  auto folder = platform::prepare_log_dir();
  if (!folder) return AppError::invalid(folder.error().display());
  TRY(platform::open_folder(*folder));
  return std::string("null");
}

}  // namespace tarnel::commands
