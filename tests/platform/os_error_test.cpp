#include <gtest/gtest.h>

#include <cerrno>

#include "platform/os_error.h"

namespace tarnel::platform {
namespace {

TEST(OsError, SystemSentenceThenNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  AppError e = os_error(EACCES);
  EXPECT_EQ(e.kind(), AppError::Kind::Io);
  EXPECT_EQ(e.os_code(), EACCES);
  // An Io error shows the OS text alone, with no prefix of ours.
  EXPECT_EQ(e.display(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace tarnel::platform
