#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fmt/format.h>

namespace tarnel::platform {

std::optional<std::string> file_identity(const std::filesystem::path& path) {
  struct statx st {};
  if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
  if (!(st.stx_mask & STATX_INO)) return std::nullopt;
  std::string id = fmt::format("dev:{}:{}:ino:{}", st.stx_dev_major, st.stx_dev_minor, st.stx_ino);
  if (st.stx_mask & STATX_BTIME)
    id += fmt::format(":birth:{}.{:09}", st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
  return id;
}

}  // namespace tarnel::platform
