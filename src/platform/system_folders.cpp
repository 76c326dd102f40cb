#include "platform/system_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/ascii.h"

namespace tarnel::platform {

namespace fs = std::filesystem;

namespace {

// The names of an absolute path after its "/": empty names (doubled or
// trailing "/") and "." are dropped, so "/a//b/./" and "/a/b" compare equal.
std::vector<std::string> names_of(const fs::path& path) {
  const std::string& s = path.native();
  std::vector<std::string> names;
  size_t i = 0;
  while (i <= s.size()) {
    size_t end = s.find('/', i);
    if (end == std::string::npos) end = s.size();
    std::string name = s.substr(i, end - i);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    i = end + 1;
  }
  return names;
}

bool starts_with_names(const std::vector<std::string>& names, const std::vector<std::string>& prefix) {
  return names.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), names.begin(),
                    [](const std::string& a, const std::string& b) { return equal_ascii_ci(a, b); });
}

// A place below a system folder that belongs to users: a path at or below
// `base` with at least `extra` names after it.
struct UsersPlace {
  std::vector<std::string> base;
  size_t extra;
};

struct Folders {
  std::vector<std::vector<std::string>> system;
  std::vector<UsersPlace> users;
};

// Each folder as written and, where it is a link, as the file system
// resolves it, which names a second place of the same kind.
void add_with_real_path(std::vector<fs::path>& into, const fs::path& folder) {
  into.push_back(folder);
  std::error_code ec;
  fs::path real = fs::canonical(folder, ec);
  if (!ec && real != folder && std::find(into.begin(), into.end(), real) == into.end())
    into.push_back(std::move(real));
}

Folders folders_now() {
  static constexpr const char* kFixed[] = {"/bin", "/boot", "/dev", "/etc", "/lib", "/opt", "/proc", "/root",
                                           "/run", "/sbin", "/srv", "/sys", "/usr", "/var", "/snap", "/tmp"};
  std::vector<fs::path> listed;
  for (const char* folder : kFixed) add_with_real_path(listed, folder);
  std::error_code ec;
  for (fs::directory_iterator it("/", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("lib") && name != "lib") add_with_real_path(listed, it->path());
  }
  Folders out;
  for (const fs::path& folder : listed) out.system.push_back(names_of(folder));

  // A drive under /run/media is one level below the user's folder there.
  const std::pair<const char*, size_t> kUsers[] = {{"/run/media", 2}, {"/var/home", 0}, {"/var/mnt", 0}};
  for (const auto& [base, extra] : kUsers) {
    std::vector<fs::path> places;
    add_with_real_path(places, base);
    for (const fs::path& place : places) out.users.push_back({names_of(place), extra});
  }
  return out;
}

}  // namespace

namespace {

bool lies_in_system_folder(const fs::path& path, const Folders& folders) {
  // A relative path names no place of its own.
  if (!path.native().starts_with('/')) return false;
  const std::vector<std::string> names = names_of(path);
  const bool system = std::any_of(folders.system.begin(), folders.system.end(),
                                  [&](const auto& folder) { return starts_with_names(names, folder); });
  if (!system) return false;
  // A path that climbs could leave the users' place it seems to lie in.
  if (std::find(names.begin(), names.end(), "..") != names.end()) return true;
  return std::none_of(folders.users.begin(), folders.users.end(), [&](const UsersPlace& place) {
    return starts_with_names(names, place.base) && names.size() >= place.base.size() + place.extra;
  });
}

// `path` with its nearest existing level replaced by that level's real path.
std::optional<fs::path> resolved(const fs::path& path) {
  fs::path existing = path;
  fs::path rest;
  while (!existing.empty()) {
    struct stat st {};
    if (::lstat(existing.c_str(), &st) == 0) {
      std::error_code ec;
      fs::path real = fs::canonical(existing, ec);
      if (ec) return std::nullopt;
      return rest.empty() ? real : real / rest;
    }
    fs::path parent = existing.parent_path();
    if (parent == existing) break;
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = parent;
  }
  return std::nullopt;
}

}  // namespace

bool in_system_folder(const fs::path& path) {
  const Folders folders = folders_now();
  if (lies_in_system_folder(path, folders)) return true;
  const auto real = resolved(path);
  return real && lies_in_system_folder(*real, folders);
}

std::optional<fs::path> nearest_existing_real_path(const fs::path& path) {
  fs::path candidate = path;
  while (!candidate.empty()) {
    struct stat st {};
    if (lstat(candidate.c_str(), &st) == 0) {
      std::error_code ec;
      fs::path real = fs::canonical(candidate, ec);
      if (ec) return std::nullopt;
      return real;
    }
    fs::path parent = candidate.parent_path();
    if (parent == candidate) break;
    candidate = parent;
  }
  return std::nullopt;
}

}  // namespace tarnel::platform
