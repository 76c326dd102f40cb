// Thread names: the full name for the program, a 15-byte copy for the system.
#include <gtest/gtest.h>

#include <thread>

#include "platform/threads.h"

namespace tarnel::platform {
namespace {

TEST(ThreadNames, OnlyTheSystemCopyIsShortened) {
  struct Case {
    const char* name;
    const char* os;
  } cases[] = {
      {"tarnel-worker", "tarnel-worker"},
      {"tarnel-stabilizer", "tarnel-stabiliz"},
      {"123456789012345", "123456789012345"},
      {"12345678901234é", "12345678901234"},  // é would straddle byte 15
  };
  for (const auto& c : cases) EXPECT_EQ(os_thread_name(c.name), c.os) << c.name;

  std::string full;
  std::thread([&] {
    set_current_thread_name("tarnel-stabilizer");
    full = current_thread_name();
  }).join();
  EXPECT_EQ(full, "tarnel-stabilizer");
}

}  // namespace
}  // namespace tarnel::platform
