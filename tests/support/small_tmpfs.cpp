/*
 * Mounts a size-limited tmpfs over a temporary folder, fills it on request and unmounts it. A
 * failed mount is kept as a message, not thrown; path() then lies on the ordinary file system, so
 * ask mounted() before fill().
 */
#include "small_tmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tarnel::test {

SmallTmpfs::SmallTmpfs(int megabytes) {
  const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0700";
  mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  if (!mounted_) why_not_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

SmallTmpfs::~SmallTmpfs() {
  // This runs before dir_ is destroyed, which could not remove a folder still mounted on.
  // MNT_DETACH works even while files there are open.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

void SmallTmpfs::fill() {
  const std::string filler = (dir_.path() / "filler").string();
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create the filler");
  // Big blocks first, then single bytes, so that not even a byte is left.
  for (size_t block : {size_t{1} << 16, size_t{512}, size_t{1}}) {
    const std::vector<char> bytes(block, 'f');
    // A short write counts as progress; only a refusal moves on to the next smaller block.
    while (::write(fd, bytes.data(), bytes.size()) > 0) {
    }
  }
  // Saved first, because close may change errno.
  const int err = errno;
  ::close(fd);
  if (err != ENOSPC) throw std::runtime_error("the filler stopped before the disk was full");
}

void SmallTmpfs::release_filler() {
  std::error_code ec;
  std::filesystem::remove(dir_.path() / "filler", ec);
}

}  // namespace tarnel::test
