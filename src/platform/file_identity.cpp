#include "platform/file_identity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/file_time.h"

namespace tarnel::platform {
namespace {

// What asking a file for its inode generation gave.
struct Generation {
  enum class Kind { Read, Unsupported, Unreadable } kind = Kind::Unsupported;
  unsigned int value = 0;
};

// Errors that say the file system keeps no generation at all: the same answer
// for every file on it, so leaving the part out keeps every text stable.
bool is_unsupported(int err) {
  return err == ENOTTY || err == EOPNOTSUPP || err == EINVAL || err == ENOSYS;
}

// The inode's generation number, which ext4, XFS and btrfs draw anew each
// time they hand out an inode number. Only a regular file is opened (never a
// folder, device or FIFO, whose open can have effects), without blocking on a
// lease and without touching its access time, and only when the open still
// finds the same inode.
Generation generation(const std::filesystem::path& path, const struct statx& st) {
  if (!S_ISREG(st.stx_mode)) return {};
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags | O_NOATIME);
  // O_NOATIME is only for the file's owner (or a privileged user).
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), kFlags);
  if (fd < 0) return {Generation::Kind::Unreadable};
  Generation result{Generation::Kind::Unreadable};
  struct stat now {};
  unsigned int gen = 0;
  if (::fstat(fd, &now) == 0 && now.st_ino == st.stx_ino && major(now.st_dev) == st.stx_dev_major &&
      minor(now.st_dev) == st.stx_dev_minor && S_ISREG(now.st_mode)) {
    if (::ioctl(fd, FS_IOC_GETVERSION, &gen) == 0)
      result = {Generation::Kind::Read, gen};
    else if (is_unsupported(errno))
      result = {Generation::Kind::Unsupported};
  }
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
  const Generation gen = generation(path, st);
  // A generation that exists but cannot be read now (descriptors used up, a
  // lease held by another program, a file this user may not read) must not
  // give a second text for the same file: no identity, as for a file that
  // cannot be read at all.
  if (gen.kind == Generation::Kind::Unreadable) return std::nullopt;
  if (gen.kind == Generation::Kind::Read) id += fmt::format(":gen:{}", gen.value);
  return id;
}

// The descriptor's entry in /proc names the open file itself (the kernel
// resolves it to the inode, not to a name), so the text is built exactly as
// for a path.
std::optional<std::string> file_identity_of_open(int fd) {
  if (fd < 0) return std::nullopt;
  return file_identity(fmt::format("/proc/self/fd/{}", fd));
}

FileFacts read_file_facts(const std::filesystem::path& path) {
  FileFacts facts{file_identity(path), -1, -1};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0) {
    facts.size = st.st_size;
    facts.modified_ns = unix_ns(st.st_mtim);
  }
  return facts;
}

}  // namespace tarnel::platform
