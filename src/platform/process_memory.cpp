#include "platform/process_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace tarnel::platform {

namespace {

// The kB figure of the line that starts with `key`, in bytes.
std::optional<uint64_t> kilobytes_of(std::string_view status, std::string_view key) {
  for (size_t at = 0; at < status.size();) {
    size_t end = status.find('\n', at);
    if (end == std::string_view::npos) end = status.size();
    std::string_view line = status.substr(at, end - at);
    if (line.starts_with(key)) {
      line.remove_prefix(key.size());
      const size_t digits = line.find_first_of("0123456789");
      if (digits == std::string_view::npos) return std::nullopt;
      return std::strtoull(line.data() + digits, nullptr, 10) * 1024;
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<MemoryUse> own_memory_use() {
  // Read with plain calls into a buffer of our own: this runs after every
  // request of a reader that may have just been refused memory.
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[4096];
  size_t size = 0;
  while (size < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<size_t>(n);
  }
  ::close(fd);
  const std::string_view status(buffer, size);
  const auto resident = kilobytes_of(status, "VmRSS:");
  const auto peak = kilobytes_of(status, "VmPeak:");
  if (!resident || !peak) return std::nullopt;
  return MemoryUse{*resident, *peak};
}

}  // namespace tarnel::platform
