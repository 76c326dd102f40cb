// Unpacking a verified update package into the user-level install
// (platform/user_install.h). The package is a .tar.gz holding `tarnel` and
// `tarnel-reader` at its top; it is read from the verified bytes in memory,
// never from a file that could change after the check.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarnel::app {

inline constexpr std::string_view kCannotSelfUpdateText =
    "This copy of tarnel can't update itself; install the new version the way you installed this one.";

// "The update package holds an entry that is not a plain file or folder with
// a relative name: {}".
std::string unsafe_entry_text(std::string_view name);

// Unpacks `package` as version `version` into the layout at `root` and makes
// it current (StagedVersion::install). Entries must be plain files and
// folders with relative names ("..", absolute names, links, devices and
// the like are refused with unsafe_entry_text); an unreadable archive is
// "invalid updater binary format". On any failure nothing of it stays in
// `root` and `current` is unchanged. Gives <root>/current/tarnel.
Result<std::filesystem::path> install_package(const std::filesystem::path& root, const std::string& version,
                                              std::string_view package);

}  // namespace tarnel::app
