// Launch at sign-in: the program's entry in the desktop's autostart folder
// ($XDG_CONFIG_HOME/autostart, read by every freedesktop session at
// sign-in), which starts the executable with "--minimized". The settings
// save switches it on and off.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace tarnel::platform {

// $XDG_CONFIG_HOME/autostart/app.tarnel.desktop.
Result<std::filesystem::path> autostart_entry_path();

// The entry's text for `executable`: Type=Application, Name=tarnel and an
// Exec line that runs exactly [executable, "--minimized"]. The path is quoted
// as one argument of the Desktop Entry rules ("\"", "`", "$" and "\" escaped
// inside double quotes, "%" doubled), then the value is escaped as a key
// file string ("\" doubled; newline, tab and carriage return as \n, \t,
// \r). An executable path that is not UTF-8 cannot be written in an entry
// and is an error.
Result<std::string> autostart_entry_text(const std::filesystem::path& executable);

// On: writes the entry for `executable`, replacing an existing one whole,
// with mode 0600 whatever the umask. A missing autostart folder (and a
// missing configuration folder) is made 0700; then both must pass
// check_own_folder ("configuration folder", "autostart folder"), else
// nothing is written. Off: removes the entry; no entry is fine. Failures
// carry the system's error text.
Result<void> set_launch_at_sign_in(bool enabled, const std::filesystem::path& executable);

}  // namespace tarnel::platform
