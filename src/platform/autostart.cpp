// The autostart entry of the desktop session.
#include "platform/autostart.h"

#include <cerrno>
#include <system_error>

#include "common/product.h"
#include "common/utf8.h"
#include "platform/dirs.h"
#include "platform/file_replace.h"
#include "platform/os_error.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

// One argument of an Exec line: inside double quotes only these four keep a
// meaning and take a backslash; "%" starts a field code everywhere, so a
// literal one is written twice.
std::string quoted_exec_argument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

// A key file string: the reader turns these escapes back into their bytes.
std::string key_file_escaped(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

Result<fs::path> autostart_entry_path() {
  TRY_ASSIGN(fs::path config, config_home());
  return config / "autostart" / kAppIdentifier;
}

Result<std::string> autostart_entry_text(const fs::path& executable) {
  const std::string& path = executable.native();
  if (!is_valid_utf8(path)) {
    return AppError::io("the program's path is not valid UTF-8, so no autostart entry can name it");
  }
  std::string exec = quoted_exec_argument(path) + " --minimized";
  return "[Desktop Entry]\nType=Application\nName=" + std::string(kProductName) +
         "\nExec=" + key_file_escaped(exec) + "\n";
}

Result<void> set_launch_at_sign_in(bool enabled, const fs::path& executable) {
  TRY_ASSIGN(fs::path entry, autostart_entry_path());
  if (!enabled) {
    std::error_code ec;
    fs::remove(entry, ec);
    if (ec && ec.value() != ENOENT) return os_error(ec.value());
    return {};
  }
  TRY_ASSIGN(std::string text, autostart_entry_text(executable));
  // The session runs the entry's Exec line as the user at every sign-in: an
  // entry, or a folder, that another account can write would let it run
  // anything as the user. A missing folder is made the owner's alone, and
  // the entry is written 0600, whatever the umask and the bits of an entry
  // it replaces.
  const fs::path folder = entry.parent_path();
  TRY(create_private_dir(folder));
  TRY(check_own_folder(folder.parent_path(), "configuration folder"));
  TRY(check_own_folder(folder, "autostart folder"));
  return replace_private_file(entry, text);
}

}  // namespace tarnel::platform
