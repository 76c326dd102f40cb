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

// $XDG_CONFIG_HOME, by default ~/.config.
Result<std::filesystem::path> config_home();

// The user's Downloads folder from xdg-user-dirs (XDG_DOWNLOAD_DIR, as GLib
// reads it); none when it is not set or is the home folder itself, which is
// how xdg-user-dirs marks a folder the user turned off.
std::optional<std::filesystem::path> downloads_dir();

}  // namespace tarnel::platform
