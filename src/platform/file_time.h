// File modification times as the jobs store them: whole nanoseconds since
// the Unix epoch, a time before the epoch counted as 0.
#pragma once

#include <time.h>

#include <cstdint>
#include <filesystem>

namespace tarnel::platform {

// From a stat's st_mtim (or any other of its times).
int64_t unix_ns(const struct timespec& time);
// From std::filesystem::last_write_time.
int64_t unix_ns(std::filesystem::file_time_type time);

}  // namespace tarnel::platform
