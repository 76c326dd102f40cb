// Letting memory go never changes what the program computes: after its code
// pages are unmapped and its free heap returned, its own code, the
// libraries' and the tables the loader filled in at start (relocated
// pointers, which an unmapped data page would lose) give what they gave
// before, on this thread and on others.
#include "platform/memory_release.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/unicode.h"
#include "platform/os_error.h"

namespace tarnel::platform {
namespace {

int twice(int n) {
  return 2 * n;
}
int squared(int n) {
  return n * n;
}
// Pointers the loader relocates at start, in the program's read-only data.
int (*const kTable[])(int) = {twice, squared};

std::string sample() {
  std::string out = os_error_text(2);
  for (auto* f : kTable) out += " " + std::to_string(f(7));
  out += " " + unicode::to_lower("\xC3\x89COLE");  // through ICU
  return out;
}

TEST(MemoryRelease, WhatRunsAfterwardsGivesWhatItGaveBefore) {
  const std::string before = sample();
  std::vector<int> scratch(1 << 20, 5);  // a freed megabyte for the trim
  scratch = {};
  for (int round = 0; round < 2; ++round) {
    std::thread other([] { unmap_code_pages(); });
    return_free_memory();
    unmap_code_pages();
    other.join();
    EXPECT_EQ(sample(), before) << round;
    std::string seen;
    std::thread([&seen] { seen = sample(); }).join();
    EXPECT_EQ(seen, before) << round;
  }
}

}  // namespace
}  // namespace tarnel::platform
