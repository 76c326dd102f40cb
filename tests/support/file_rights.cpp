/*
 * Drops two capabilities on a short-lived thread, runs the body there and joins it before
 * returning, so the locals captured by reference stay valid.
 */
#include "file_rights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace tarnel::test {

bool without_root_file_rights(const std::function<void()>& body) {
  bool dropped = false;
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    for (unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      // Each element holds 32 capabilities: number 2 is bit 2 of element 0.
      data[cap / 32].effective &= ~(1u << (cap % 32));
      data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    if (::syscall(SYS_capset, &header, data) != 0) return;
    dropped = true;
    body();
  }).join();
  return dropped;
}

}  // namespace tarnel::test
