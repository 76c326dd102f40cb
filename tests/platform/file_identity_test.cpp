#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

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
  TempDir dir;
  write_file(dir / "scan.pdf", "first");
  auto first = file_identity(dir / "scan.pdf");
  ASSERT_TRUE(first);
  fs::remove(dir / "scan.pdf");
  // ext4 and tmpfs hand the freed inode number straight to the next file.
  // File times come from the kernel's coarse clock (one tick, a few ms), so
  // the new file must be made at least a tick later to get its own birth time.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  write_file(dir / "scan.pdf", "second");
  auto second = file_identity(dir / "scan.pdf");
  ASSERT_TRUE(second);
  if (first->find(":birth:") == std::string::npos)
    GTEST_SKIP() << "this file system keeps no birth time";
  EXPECT_NE(first, second);
}

TEST(FileIdentity, NoneForAPathThatCannotBeRead) {
  TempDir dir;
  EXPECT_FALSE(file_identity(dir / "missing"));
  EXPECT_FALSE(file_identity(""));
}

}  // namespace
}  // namespace tarnel::platform
