// The peak resident memory of the test process, for tests that bound what a
// step costs by far less than it would cost if the fault were back. Under
// AddressSanitizer (sanitizers.h) the figures mean nothing.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace tarnel::test {

// The peak resident memory of this process since the last reset.
inline uint64_t peak_resident() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// Starts counting the peak anew from what the process holds now.
inline void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace tarnel::test
