// The Trash of the conversion request tests: a private data folder (XDG_DATA_HOME) on
// the same file system as the test documents, set before any GLib call of the
// test program, so rolled-back and undone outputs never land in the user's real Trash.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "documents_dir.h"

namespace {

class PrivateTrash : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<tarnel::test::DocumentsDir>();
    setenv("XDG_DATA_HOME", (dir_->path() / "data").c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<tarnel::test::DocumentsDir> dir_;
};

const auto* const kTrash = ::testing::AddGlobalTestEnvironment(new PrivateTrash);

}  // namespace
