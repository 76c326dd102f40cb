#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "temp_dir.h"

namespace tarnel::platform {
namespace {

using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

TEST(FileIdentity, SameFileSameTextOtherFileOtherText) {
  TempDir dir;
  write_file(dir / "a.pdf", "one");
  auto a = file_identity(dir / "a.pdf");
  ASSERT_TRUE(a);
  EXPECT_EQ(file_identity(dir / "a.pdf"), a);

  // A hard link is the same file; a rename keeps it too.
  ASSERT_EQ(link((dir / "a.pdf").c_str(), (dir / "hard.pdf").c_str()), 0);
  EXPECT_EQ(file_identity(dir / "hard.pdf"), a);
  fs::rename(dir / "a.pdf", dir / "b.pdf");
  EXPECT_EQ(file_identity(dir / "b.pdf"), a);

  // A copy is another file.
  fs::copy_file(dir / "b.pdf", dir / "copy.pdf");
  auto copy = file_identity(dir / "copy.pdf");
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, a);

  // Folders have an identity as well.
  EXPECT_TRUE(file_identity(dir.path()));
}

TEST(FileIdentity, RecreatedFileIsNotTakenForTheDeletedOne) {
  // On disk and on tmpfs: both hand a freed inode number straight to the next
  // file, within the same tick of the clock that birth times come from.
  TempDir disk;
  std::vector<fs::path> folders = {disk.path()};
  if (fs::is_directory("/dev/shm")) folders.push_back("/dev/shm");
  for (const fs::path& folder : folders) {
    fs::path file = folder / ("tarnel-identity-" + std::to_string(::getpid()));
    write_file(file, "first");
    auto previous = file_identity(file);
    ASSERT_TRUE(previous);
    if (previous->find(":gen:") == std::string::npos && previous->find(":birth:") == std::string::npos) {
      fs::remove(file);
      continue;  // nothing but device and inode to go by here
    }
    for (int round = 0; round < 20; ++round) {
      fs::remove(file);
      write_file(file, "again");
      auto now = file_identity(file);
      ASSERT_TRUE(now);
      EXPECT_NE(now, previous) << folder << " round " << round;
      previous = now;
    }
    fs::remove(file);
  }
}

TEST(FileIdentity, OfAnOpenFileFollowsTheFileNotItsName) {
  TempDir dir;
  const int fd = ::open((dir / "new.tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Another file takes the name while the first is still open.
  fs::rename(dir / "new.tmp", dir / "moved.tmp");
  write_file(dir / "new.tmp", "someone else's");
  const auto open = file_identity_of_open(fd);
  ::close(fd);
  ASSERT_TRUE(open);
  EXPECT_EQ(open, file_identity(dir / "moved.tmp"));
  EXPECT_NE(open, file_identity(dir / "new.tmp"));
  EXPECT_FALSE(file_identity_of_open(-1));
}

TEST(FileIdentity, NoneForAPathThatCannotBeRead) {
  TempDir dir;
  EXPECT_FALSE(file_identity(dir / "missing"));
  EXPECT_FALSE(file_identity(""));
}

}  // namespace
}  // namespace tarnel::platform
