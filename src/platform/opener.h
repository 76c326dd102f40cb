// Showing a file or a folder in the user's file manager: the page's "show in
// folder" of a job, the year export's finished folder and the logs folder.
//
// The file manager is asked over the session bus (the freedesktop
// FileManager1 interface, which file managers of every desktop offer), with
// a short time-out. When that fails in any way, `xdg-open` is started on the
// folder instead. Only a folder, checked to be one just before, is ever
// handed to `xdg-open`: given a document, it would open (or run) it with its
// default application, a downloaded .desktop file included.
//
// Children are started from an argument vector, never a shell string, and
// are never waited for (they are reaped without us). Errors are
// AppError::Invalid holding the text of what failed last.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnel::platform {

// Opens the folder holding `path` with `path` selected (ShowItems), else
// opens that folder with xdg-open.
Result<void> reveal_in_file_manager(const std::filesystem::path& path);

// Opens `folder` itself (ShowFolders), else with xdg-open.
Result<void> open_folder(const std::filesystem::path& folder);

}  // namespace tarnel::platform
