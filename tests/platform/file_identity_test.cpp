#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

  // Folders have an identity as well; they are never opened for it.
  auto folder = file_identity(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->find(":gen:"), std::string::npos) << *folder;
  EXPECT_EQ(file_identity(dir.path()), folder);
}

// The identity as a child process sees it with no file descriptor left.
std::string identity_without_descriptors(const fs::path& path) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    const int lowest = ::dup(0);
    ::close(lowest);
    const struct rlimit none = {static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    if (lowest < 0 || ::setrlimit(RLIMIT_NOFILE, &none) != 0 || ::dup(0) >= 0) ::_exit(2);
    const std::string text = file_identity(path).value_or("none");
    ::_exit(::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}

TEST(FileIdentity, OneFileNeverGetsASecondText) {
  // On disk (where ext4 keeps generations) and on tmpfs (which keeps none).
  TempDir disk;
  std::vector<fs::path> files = {disk / "doc.pdf"};
  if (fs::is_directory("/dev/shm"))
    files.push_back("/dev/shm/tarnel-identity-fd-" + std::to_string(::getpid()));
  for (const fs::path& file : files) {
    write_file(file, "content");
    const auto normal = file_identity(file);
    ASSERT_TRUE(normal);
    const std::string starved = identity_without_descriptors(file);
    EXPECT_TRUE(starved == "none" || starved == *normal) << file << ": " << starved << " vs " << *normal;
    if (file.string().starts_with("/dev/shm")) fs::remove(file);
  }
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
