#include "platform/file_identity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>

namespace tarnel::platform {
namespace {

// The inode's generation number, which ext4, XFS and btrfs draw anew each
// time they hand out an inode number. Only regular files and folders are
// opened (never a device or a FIFO, whose open can have effects), without
// following a link that appeared since the statx, and only when the open
// still finds the same inode.
std::optional<unsigned int> generation(const std::filesystem::path& path, const struct statx& st) {
  if (!S_ISREG(st.stx_mode) && !S_ISDIR(st.stx_mode)) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<unsigned int> result;
  struct stat now {};
  unsigned int gen = 0;
  if (::fstat(fd, &now) == 0 && now.st_ino == st.stx_ino && major(now.st_dev) == st.stx_dev_major &&
      minor(now.st_dev) == st.stx_dev_minor && (S_ISREG(now.st_mode) || S_ISDIR(now.st_mode)) &&
      ::ioctl(fd, FS_IOC_GETVERSION, &gen) == 0)
    result = gen;
  ::close(fd);
  return result;
}

}  // namespace

std::optional<std::string> file_identity(const std::filesystem::path& path) {
  struct statx st {};
  if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0)
    return std::nullopt;
  if (!(st.stx_mask & STATX_INO)) return std::nullopt;
  std::string id = fmt::format("dev:{}:{}:ino:{}", st.stx_dev_major, st.stx_dev_minor, st.stx_ino);
  if (st.stx_mask & STATX_BTIME)
    id += fmt::format(":birth:{}.{:09}", st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
  if (auto gen = generation(path, st)) id += fmt::format(":gen:{}", *gen);
  return id;
}

// The descriptor's entry in /proc names the open file itself (the kernel
// resolves it to the inode, not to a name), so the text is built exactly as
// for a path.
std::optional<std::string> file_identity_of_open(int fd) {
  if (fd < 0) return std::nullopt;
  return file_identity(fmt::format("/proc/self/fd/{}", fd));
}

}  // namespace tarnel::platform
