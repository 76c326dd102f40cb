// Stands in for the desktop's file manager while a test runs: the session
// bus address names a socket that doesn't exist (so no real file manager is
// asked), and PATH holds only a folder with a stub `xdg-open` that records
// its arguments, one a line, or one that cannot be run at all. Both
// variables are put back at the end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace tarnel::test {

class OpenerStub {
 public:
  enum class Mode { Records, CannotRun };
  explicit OpenerStub(Mode mode = Mode::Records);
  ~OpenerStub();
  OpenerStub(const OpenerStub&) = delete;
  OpenerStub& operator=(const OpenerStub&) = delete;

  // The arguments recorded so far, waiting up to 10 s until there are at
  // least `count` (the stub runs detached from the test).
  std::vector<std::string> arguments(size_t count = 0) const;

  const std::filesystem::path& bin() const { return bin_; }

 private:
  TempDir dir_;
  std::filesystem::path bin_;
  std::filesystem::path record_;
  std::optional<std::string> old_path_;
  std::optional<std::string> old_bus_;
};

}  // namespace tarnel::test
