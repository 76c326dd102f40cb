#include "platform/mount_places.h"

#include "platform/file_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarnel::platform {

namespace fs = std::filesystem;

namespace {

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A path field of mountinfo or fstab: white space and backslashes inside are
// written as octal escapes ("\040" for a space).
std::string unescape(std::string_view field) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out +=
          static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The `index`th white-space separated field of each line that is not a
// comment, unescaped.
std::vector<fs::path> path_fields(const std::string& table, size_t index) {
  std::vector<fs::path> paths;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string field;
    size_t n = 0;
    bool found = false;
    while (fields >> field) {
      if (n == 0 && field.starts_with('#')) break;
      if (n++ == index) {
        found = true;
        break;
      }
    }
    if (found && field.starts_with('/')) paths.emplace_back(fs::path(unescape(field)).lexically_normal());
  }
  return paths;
}

bool is_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing "/" of the folder
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

MountTables read_mount_tables() {
  MountTables tables{read_text("/proc/self/mountinfo"), read_text("/etc/fstab"), {}};
  if (const struct passwd* user = ::getpwuid(::getuid()); user && user->pw_name) tables.user = user->pw_name;
  return tables;
}

bool is_where_a_drive_belongs(const fs::path& level, const MountTables& tables) {
  const fs::path path = level.lexically_normal();
  // The folders removable disks are mounted in, themselves included: made
  // anew they would all be on the system disk.
  std::vector<fs::path> places = {"/media", "/mnt"};
  if (!tables.user.empty()) {
    places.push_back(fs::path("/media") / tables.user);
    places.push_back(fs::path("/run/media") / tables.user);
  }
  for (const fs::path& place : places)
    if (path == place || path.parent_path() == place) return true;
  // fstab: file system, mount point, ...; mountinfo: id, parent, device,
  // root, mount point, ...
  const auto mounted = path_fields(tables.mountinfo, 4);
  for (const fs::path& point : path_fields(tables.fstab, 1)) {
    if (point == "/" || !is_within(path, point)) continue;
    bool is_mounted = false;
    for (const fs::path& m : mounted) is_mounted = is_mounted || m == point;
    if (!is_mounted) return true;
  }
  return false;
}

namespace {

// "dev:MAJOR:MINOR" of an identity, empty when it has none.
std::string_view device_of(std::string_view identity) {
  const size_t end = identity.find(":ino:");
  if (!identity.starts_with("dev:") || end == std::string_view::npos) return {};
  return identity.substr(0, end);
}

}  // namespace

bool is_on_missing_drive(const fs::path& path, const MountTables& tables,
                         const std::optional<std::string>& recorded) {
  const fs::path normal = path.lexically_normal();
  // The folder the drive would be mounted on: the deepest one that fits.
  fs::path point;
  const auto consider = [&](const fs::path& candidate) {
    if (std::distance(candidate.begin(), candidate.end()) > std::distance(point.begin(), point.end()))
      point = candidate;
  };
  std::vector<fs::path> places = {"/media", "/mnt"};
  if (!tables.user.empty()) {
    places.push_back(fs::path("/media") / tables.user);
    places.push_back(fs::path("/run/media") / tables.user);
  }
  for (const fs::path& place : places) {
    if (!is_within(normal, place)) continue;
    auto rest = normal.begin();
    for (auto part = place.begin(); part != place.end(); ++part) ++rest;
    if (rest == normal.end() || rest->empty()) continue;
    consider(place / *rest);
  }
  for (const fs::path& listed : path_fields(tables.fstab, 1))
    if (listed != "/" && is_within(normal, listed)) consider(listed);
  if (point.empty()) return false;
  for (const fs::path& mounted : path_fields(tables.mountinfo, 4))
    if (mounted == point) return false;
  std::error_code ec;
  fs::directory_iterator entries(point, ec);
  const bool gone = ec == std::errc::no_such_file_or_directory;
  if (ec && !gone) return false;
  if (!gone && entries != fs::directory_iterator()) return false;
  // The file's own file system, when it is the one the folder (or, gone,
  // the place that held it) is on now: no drive was ever there.
  if (recorded) {
    const std::optional<std::string> here = file_identity(gone ? point.parent_path() : point);
    const std::string_view was_on = device_of(*recorded);
    if (here && !was_on.empty() && device_of(*here) == was_on) return false;
  }
  return true;
}

}  // namespace tarnel::platform
