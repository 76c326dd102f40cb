// Thread names: the full text per thread, a shortened copy for the kernel.
#include "platform/threads.h"

#include <pthread.h>

namespace tarnel::platform {

namespace {
thread_local std::string g_thread_name;
}  // namespace

std::string os_thread_name(std::string_view name) {
  constexpr size_t kLimit = 15;  // TASK_COMM_LEN minus the terminating zero
  if (name.size() <= kLimit) return std::string(name);
  size_t cut = kLimit;
  // Back up over continuation bytes so the cut falls between characters.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name) {
  g_thread_name = std::string(name);
  // Failure only means tools show the inherited name; nothing depends on it.
  (void)pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
}

const std::string& current_thread_name() {
  return g_thread_name;
}

}  // namespace tarnel::platform
