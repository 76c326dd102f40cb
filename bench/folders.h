// The folders the benchmarks that file documents work in: where a user could
// keep documents, and new folders made under a root for one run.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnel::bench {

// A root for folders the program files into: it refuses system folders such
// as /tmp and root's home, so root gets /home and everyone else ~/.cache.
inline std::filesystem::path documents_root() {
  const char* home = std::getenv("HOME");
  return home && *home && std::string_view(home) != "/root" ? std::filesystem::path(home) / ".cache"
                                                            : std::filesystem::path("/home");
}

// A new folder "<prefix>-XXXXXX" under `under`; empty when it cannot be made.
inline std::filesystem::path new_folder(const std::filesystem::path& under, const std::string& prefix) {
  std::string templ = (under / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(templ.data())) return {};
  return templ;
}

// The two folders of a benchmark of moves to another file system.
struct CrossDevice {
  std::filesystem::path from, to;
  std::string error;  // empty when both were made, on two file systems
};

// A new folder "<prefix>-XXXXXX" under `from_root` and one under `to_root`
// (documents_root() when empty, made if missing), which must be on two file
// systems.
inline CrossDevice cross_device_folders(const std::filesystem::path& from_root, std::filesystem::path to_root,
                                        const std::string& prefix) {
  if (to_root.empty()) to_root = documents_root();
  std::filesystem::create_directories(to_root);
  CrossDevice made;
  made.from = new_folder(from_root, prefix);
  if (made.from.empty()) {
    made.error = "cannot make a folder in " + from_root.string();
    return made;
  }
  made.to = new_folder(to_root, prefix);
  struct stat a {
  }, b{};
  if (made.to.empty()) {
    made.error = "cannot make a folder in " + to_root.string();
  } else if (::stat(made.from.c_str(), &a) != 0 || ::stat(made.to.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    made.error = "--from and --to must be on two file systems";
  }
  return made;
}

}  // namespace tarnel::bench
