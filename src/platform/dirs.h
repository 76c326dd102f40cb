// Where the program keeps its files: the data folder (the database, the
// pending crash report) and the log folder, after the XDG base directories;
// and the places it names to the user: the Downloads folder, its own
// executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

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
// parents made 0700 as well whatever the umask (what the XDG base directory
// rules ask of ~/.local, ~/.local/share and the like); parents and a folder
// that already exist are left as they are.
Result<void> create_private_dir(const std::filesystem::path& folder);

// Whether the program may keep its files in `folder` (a link followed): it
// must belong to the user and be writable by nobody else by any right
// (folder_rights.h: 0755 is fine, and so is 0775 when the folder's group is
// the user's private group; an ACL entry giving another account write is
// not; nor is a FUSE mount of another account's). Otherwise "the {what} belongs to
// another user: {folder}" or "the {what} is open to others: {folder} (close
// it with: chmod go-w '{folder}')", as AppError::Invalid: another account
// could swap the database or the log for a file of its own there.
Result<void> check_own_folder(const std::filesystem::path& folder, std::string_view what);

// One of the program's own folders (never a shared XDG parent), made as
// create_private_dir does; one that an earlier start or a umask left open to
// others is made the owner's alone (0700) when it is the user's, not a link,
// and holds only the user's files (one holding another account's files was
// shared on purpose and keeps its rights). Then it must pass
// check_own_folder as the {what}: a folder another account made first in an
// open ~/.cache or ~/.local/state, or one it can write to, is refused, and
// nothing of the user's goes into it.
Result<void> prepare_own_folder(const std::filesystem::path& folder, std::string_view what);

// The log folder (log_dir), and the program's state folder around it, made
// ready as prepare_own_folder does ("state folder", "log folder").
Result<std::filesystem::path> prepare_log_dir();

// The two programs that keep their files in a data folder.
enum class DataFolderOf { Desktop, Connector };

// The data folder of `program` (data_dir, or connector_data_dir), made ready
// before anything is created in it; both programs call this first, since
// what starts later (the web view's data manager) makes its own folders
// inside with the process's umask. A missing folder is made as
// create_private_dir does. The default data folder, when an earlier build
// left it open to others (group or other rights) while it is the user's own
// and holds nothing of another account (empty, or the user's own files), is
// made the owner's alone (0700) at this start. A folder the user named with
// TARNEL_DATA_DIR (the working folder for an empty name), and a default
// folder that is a symbolic link, keep their rights. Then the folder must
// pass check_own_folder: one of another user, or one others can write to,
// is refused ("the data folder belongs to another user: …", "the data
// folder is open to others: …"); a folder that could not be made is "the
// data folder could not be made: {system's error}".
Result<std::filesystem::path> prepare_data_dir(DataFolderOf program);

// What both programs do first: prepare_data_dir, with a failure told on
// standard error as "tarnel: {error}". False then: the program stops rather
// than keep or read its database where another account can write.
[[nodiscard]] bool start_with_private_data_dir(DataFolderOf program);

// Takes group and other rights away from the regular file at `path` (the
// owner's stay), following a link. A missing file is created empty with
// mode 0600 when `create`, else left missing. A file that is not regular is
// left as it is. A regular file of another user is refused: "{path}
// belongs to another user" (AppError::Invalid).
Result<void> make_file_private(const std::filesystem::path& path, bool create);

// $XDG_CONFIG_HOME, by default ~/.config.
Result<std::filesystem::path> config_home();

// The user's Downloads folder from xdg-user-dirs (XDG_DOWNLOAD_DIR, as GLib
// reads it); none when it is not set or is the home folder itself, which is
// how xdg-user-dirs marks a folder the user turned off.
std::optional<std::filesystem::path> downloads_dir();

}  // namespace tarnel::platform
