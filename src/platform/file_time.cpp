/*
 * Converts stat times and filesystem clock times to the same nanosecond scale.
 */
#include "platform/file_time.h"

#include <chrono>

namespace tarnel::platform {

int64_t unix_ns(const struct timespec& time) {
  // tv_nsec counts forward from tv_sec, so the seconds' sign alone decides.
  if (time.tv_sec < 0) return 0;
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

int64_t unix_ns(std::filesystem::file_time_type time) {
  // The file clock's own epoch need not be 1970.
  const auto sys = std::chrono::file_clock::to_sys(time);
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
  return ns < 0 ? 0 : ns;
}

}  // namespace tarnel::platform
