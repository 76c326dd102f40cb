// Whole-file replacement: the new bytes take the target's name only once
// they are all written, so a write that fails leaves the old file whole and
// no temporary behind.
#include "platform/file_replace.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The bits a replacement gets: those of a file of the user's own, else the
// umask's, as for a new file. A file another account planted at the name
// (0666, its owner's) must not make the user's export writable by all.
TEST(ReplaceFile, KeepsTheBitsOnlyOfAFileOfTheUsersOwn) {
  struct Case {
    const char* what;
    bool exists;
    uid_t owner;
    mode_t bits;
    mode_t umask;
    mode_t expected;
    // The name holds a link, planted by another account, to the file
    // (say the user's ~/.profile): it takes no bits of it.
    bool link = false;
  };
  const Case cases[] = {
      {"own file, private", true, 0, 0600, 000, 0600},
      {"own file, open to the group", true, 0, 0640, 077, 0640},
      {"planted by another user, open to all", true, 65534, 0666, 022, 0644},
      {"planted by another user, open to all, umask 000", true, 65534, 0666, 000, 0666},
      {"planted by another user, open to all, umask 077", true, 65534, 0666, 077, 0600},
      {"planted by another user, private to them", true, 65534, 0600, 022, 0644},
      {"no file yet", false, 0, 0, 027, 0640},
      {"a link to the user's own file, umask 077", true, 0, 0644, 077, 0600, true},
      {"a link to the user's own file, umask 022", true, 0, 0600, 022, 0644, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path target = dir / "history.csv";
    const fs::path file = c.link ? dir / ".profile" : target;
    if (c.exists) {
      write_file(file, "theirs");
      ASSERT_EQ(::chmod(file.c_str(), c.bits), 0);
      ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
    }
    if (c.link) fs::create_symlink(file, target);
    const mode_t before = ::umask(c.umask);
    const auto replaced = replace_file(target, "mine");
    ::umask(before);
    ASSERT_TRUE(replaced.ok()) << replaced.error().display();
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(read_file(target), "mine");
    if (c.link) EXPECT_EQ(read_file(file), "theirs");
  }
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
