// Where the program keeps its files: the data folder (the database, the
// pending crash report) and the log folder, after the XDG base directories;
// and the places it names to the user: the Downloads folder, its own
// executable.
#pragma once

#include <filesystem>
#include <optional>

#include "common/product.h"
#include "common/result.h"

namespace tarnel::platform {

// $XDG_DATA_HOME/app.tarnel.desktop, by default ~/.local/share/app.tarnel.desktop.
Result<std::filesystem::path> data_dir();

// $XDG_STATE_HOME/app.tarnel.desktop/logs, by default ~/.local/state/....
Result<std::filesystem::path> log_dir();

// The assistant connector's data folder: TARNEL_DATA_DIR as given when it is
// set (an empty value names the working folder), otherwise the desktop
// program's data folder, so both share one database.
Result<std::filesystem::path> connector_data_dir();

// Creates `folder` readable by its owner only (mode 0700), with any missing
// parents created as usual. A folder that already exists is used as it is:
// one the user chose keeps the rights the user gave it.
Result<void> create_private_dir(const std::filesystem::path& folder);

// The two programs that keep their files in a data folder.
enum class DataFolderOf { Desktop, Connector };

// The data folder of `program` (data_dir, or connector_data_dir), made ready
// before anything is created in it; both programs call this first, since
// what starts later (the web view's data manager) makes its own folders
// inside with the process's umask. A missing folder is made as
// create_private_dir does. The default data folder, when an earlier build
// left it open to others (group or other rights) while it is the user's own
// and holds nothing of another account (empty, or the user's own files), is
// made the owner's alone (0700) at this start. A folder the user named with TARNEL_DATA_DIR, and a default
// folder that is a symbolic link, keep their rights.
Result<std::filesystem::path> prepare_data_dir(DataFolderOf program);

// What both programs do first: prepare_data_dir, with a failure told on
// standard error. The program goes on: opening the database then reports
// a folder that could not be made.
void start_with_private_data_dir(DataFolderOf program);

// Takes group and other rights away from the regular file at `path` (the
// owner's stay), following a link. A missing file is created empty with
// mode 0600 when `create`, else left missing. A file that is not regular is
// left as it is.
Result<void> make_file_private(const std::filesystem::path& path, bool create);

// $XDG_CONFIG_HOME, by default ~/.config.
Result<std::filesystem::path> config_home();

// The user's Downloads folder from xdg-user-dirs (XDG_DOWNLOAD_DIR, as GLib
// reads it); none when it is not set or is the home folder itself, which is
// how xdg-user-dirs marks a folder the user turned off.
std::optional<std::filesystem::path> downloads_dir();

}  // namespace tarnel::platform
