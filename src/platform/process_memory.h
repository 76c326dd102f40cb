// What the calling process holds in memory, as the kernel counts it: the
// reader of outside files looks after each request whether it should make
// way for a fresh one.
#pragma once

#include <cstdint>
#include <optional>

namespace tarnel::platform {

struct MemoryUse {
  uint64_t resident = 0;            // bytes in memory now (VmRSS)
  uint64_t peak_address_space = 0;  // the most address space ever mapped (VmPeak)
};

// None when /proc/self/status cannot be read or lacks the two lines.
std::optional<MemoryUse> own_memory_use();

}  // namespace tarnel::platform
