// A private Trash for a whole test program: XDG_DATA_HOME points at a folder
// on the same file system as the test documents (GIO uses the home Trash
// only for files on its own file system), set before any test runs, since
// GIO reads it once. So a test that trashes files (rolled-back outputs,
// undo, start-up recovery) never fills the real user's Trash.
//
// Include this header from one source file of a test program.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "documents_dir.h"

namespace tarnel::test {

class PrivateTrash : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<DocumentsDir>();
    setenv("XDG_DATA_HOME", (dir_->path() / "data").c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<DocumentsDir> dir_;
};

// Registered once per program, however many files include this header.
inline ::testing::Environment* const kPrivateTrash = ::testing::AddGlobalTestEnvironment(new PrivateTrash);

}  // namespace tarnel::test
