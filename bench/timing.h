// The timing arithmetic the benchmarks share: milliseconds between two
// steady-clock points, and the median of a run's samples.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace tarnel::bench {

inline double ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The middle sample, or the mean of the two middle ones for an even count.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace tarnel::bench
