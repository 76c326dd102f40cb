// The suite's own Trash: the start-up recovery sends partial conversion
// outputs to the Trash, and a test must never fill the real user's. GIO
// reads XDG_DATA_HOME once, so it is set before any test runs, to a folder
// on the same file system as the documents folders (GIO only uses the home
// Trash for files on its own file system).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "documents_dir.h"

namespace {

class TrashHome : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<tarnel::test::DocumentsDir>();
    setenv("XDG_DATA_HOME", (dir_->path() / "data").c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<tarnel::test::DocumentsDir> dir_;
};

[[maybe_unused]] auto* const trash_home = ::testing::AddGlobalTestEnvironment(new TrashHome);

}  // namespace
