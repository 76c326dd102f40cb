#include "platform/system_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace tarnel::platform {

namespace fs = std::filesystem;

std::vector<fs::path> system_folders() {
  static constexpr const char* kFixed[] = {"/bin", "/boot", "/dev", "/etc", "/lib", "/opt", "/proc", "/root",
                                           "/run", "/sbin", "/srv", "/sys", "/usr", "/var", "/snap", "/tmp"};
  std::vector<fs::path> folders(std::begin(kFixed), std::end(kFixed));
  std::error_code ec;
  for (fs::directory_iterator it("/", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("lib") && name != "lib") folders.push_back(it->path());
  }
  // A listed folder that is a link names a second place that is just as
  // much a system folder.
  const size_t listed = folders.size();
  for (size_t i = 0; i < listed; ++i) {
    fs::path real = fs::canonical(folders[i], ec);
    if (!ec && real != folders[i] && std::find(folders.begin(), folders.end(), real) == folders.end())
      folders.push_back(real);
  }
  return folders;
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
