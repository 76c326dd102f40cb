// Whole-file replacement: the new bytes take the target's name only once
// they are all written, so a write that fails leaves the old file whole and
// no temporary behind.
#include "platform/file_replace.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <iterator>

#include "temp_dir.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

size_t entries(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ReplaceFile, CreatesAndReplacesKeepingTheMode) {
  test::TempDir dir;
  const fs::path target = dir / "out.json";
  ASSERT_TRUE(replace_file(target, "first").ok());
  EXPECT_EQ(read_file(target), "first");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(replace_file(target, "second, longer").ok());
  EXPECT_EQ(read_file(target), "second, longer");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileWhole) {
  test::TempDir dir;
  const fs::path target = dir / "out.json";
  write_file(target, "old content");
  // Writes past 1 KiB fail with EFBIG instead of ending the process.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = replace_file(target, std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "File too large (os error 27)");
  EXPECT_EQ(read_file(target), "old content");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(ReplaceFile, ALinkInPlaceOfTheTargetIsReplacedNotWrittenThrough) {
  test::TempDir dir;
  write_file(dir / "elsewhere.txt", "keep me");
  fs::create_symlink(dir / "elsewhere.txt", dir / "out.json");
  ASSERT_TRUE(replace_file(dir / "out.json", "new").ok());
  EXPECT_EQ(read_file(dir / "elsewhere.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir / "out.json"));
  EXPECT_EQ(read_file(dir / "out.json"), "new");
}

}  // namespace
}  // namespace tarnel::platform
