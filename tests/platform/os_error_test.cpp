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

// What callers decide on comes with the error, never from its text: a disk
// without room passes once space is freed, a refused permission is the
// user's to change, everything else is neither.
TEST(OsError, TheConditionsCallersActOnAreKnownByTheirCode) {
  struct Case {
    int code;
    bool disk_full;
    bool permission;
  };
  for (const Case& c : {Case{ENOSPC, true, false}, Case{EDQUOT, true, false}, Case{EACCES, false, true},
                        Case{EPERM, false, true}, Case{EAGAIN, false, false}, Case{ENOENT, false, false}}) {
    SCOPED_TRACE(c.code);
    const AppError e = os_error(c.code);
    EXPECT_EQ(e.cause() == AppError::Cause::DiskFull, c.disk_full);
    EXPECT_EQ(is_permission_denied(e), c.permission);
  }
  // The same text without the code is no such condition.
  EXPECT_FALSE(is_permission_denied(AppError::invalid("Permission denied (os error 13)")));
}

}  // namespace
}  // namespace tarnel::platform
