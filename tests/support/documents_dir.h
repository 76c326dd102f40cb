// A temporary folder where a user could keep documents: not inside a system
// folder. The program refuses to watch or file into /tmp, /root, /var and the
// like, so tests of folder rules and watched folders can't use the usual
// temporary folder (nor a checkout that lives under /tmp, nor root's home).
#pragma once

#include <filesystem>

namespace tarnel::test {

class DocumentsDir {
 public:
  // Under $TARNEL_TEST_DOCS when set, else ~/.cache/tarnel-tests when the home
  // folder is outside the system folders, else /home/tarnel-tests (root only).
  DocumentsDir();
  ~DocumentsDir();
  DocumentsDir(const DocumentsDir&) = delete;
  DocumentsDir& operator=(const DocumentsDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

}  // namespace tarnel::test
