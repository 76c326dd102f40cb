// A small file system of its own for a test: a tmpfs mounted on a temporary
// folder, so that a disk that runs full is a real one. Mounting needs
// privileges; where this process has none, mounted() is false and the test
// says so when it skips.
#pragma once

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace tarnel::test {

// A tmpfs of `megabytes` mounted for as long as it lives.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(int megabytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  // Why it is not mounted, for a skip.
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return dir_.path() / rel; }

  // Writes a file "filler" until the system refuses more (ENOSPC), so that
  // the next write anywhere on it fails; release_filler() gives the room back.
  void fill();
  void release_filler();

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace tarnel::test
