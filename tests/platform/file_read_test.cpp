// Safe opening and bounded reads: regular files only, never past the limit.
#include "platform/file_read.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "temp_dir.h"

namespace tarnel::platform {
namespace {

TEST(FileRead, HeadStopsAtCountOrEnd) {
  test::TempDir dir;
  test::write_file(dir / "a.bin", "0123456789abcdefXYZ");
  test::write_file(dir / "empty", "");
  EXPECT_EQ(*read_file_head(dir / "a.bin", 16), "0123456789abcdef");
  EXPECT_EQ(*read_file_head(dir / "a.bin", 100), "0123456789abcdefXYZ");
  EXPECT_EQ(*read_file_head(dir / "empty", 16), "");
  auto missing = read_file_head(dir / "nope", 16);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
}

TEST(FileRead, RefusesWhatIsNotARegularFile) {
  test::TempDir dir;
  auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto sock = dir / "sock";
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A FIFO without a writer would block an ordinary open forever.
  for (auto path : {fifo, sock, std::filesystem::path("/dev/zero"), dir.path()}) {
    auto r = open_regular_file(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().display(), "Invalid argument (os error 22)") << path;
  }
  ::close(s);
}

TEST(FileRead, NeverFollowsALinkToAFileButFollowsLinkedFolders) {
  // A link swapped in after the pipeline screened the file must not take the
  // read to another file.
  test::TempDir dir;
  test::write_file(dir / "real" / "doc.txt", "hello");
  std::filesystem::create_symlink(dir / "real" / "doc.txt", dir / "link.txt");
  auto r = read_file_head(dir / "link.txt", 5);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Invalid argument (os error 22)");
  std::filesystem::create_directory_symlink(dir / "real", dir / "folder");
  EXPECT_EQ(*read_file_head(dir / "folder" / "doc.txt", 5), "hello");
}

}  // namespace
}  // namespace tarnel::platform
