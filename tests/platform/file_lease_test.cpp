// The read test before a file is taken: a file another descriptor holds open
// for writing is refused, a finished one passes, and what cannot be opened
// reports the system's error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_lease.h"
#include "temp_dir.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

TEST(CheckOpensForReading, RefusesAFileStillOpenForWriting) {
  test::TempDir dir;
  fs::path file = dir / "scan.pdf";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "%PDF", 4), 4);

  auto busy = check_opens_for_reading(file);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().os_code(), EAGAIN);

  ::close(fd);
  EXPECT_TRUE(check_opens_for_reading(file).ok());
  // A reader elsewhere does not make the file busy.
  int reader = ::open(file.c_str(), O_RDONLY);
  EXPECT_TRUE(check_opens_for_reading(file).ok());
  ::close(reader);
}

TEST(CheckOpensForReading, ReportsFilesThatCannotBeOpened) {
  test::TempDir dir;
  auto missing = check_opens_for_reading(dir / "missing.pdf");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().os_code(), ENOENT);

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  auto fifo = check_opens_for_reading(dir / "fifo");
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().os_code(), EINVAL);
}

}  // namespace
}  // namespace tarnel::platform
