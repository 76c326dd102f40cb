// The Landlock interface of the newest ABI the platform layer knows (7),
// declared here because the system headers may be older than the kernel;
// for the confined start and the fork server's children, which each put
// themselves in a domain.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tarnel::platform::landlock {

struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};
constexpr uint64_t kFsExecute = 1ull << 0;
constexpr uint64_t kFsReadFile = 1ull << 2;
constexpr uint64_t kFsReadDir = 1ull << 3;
// Every file-system right of each ABI: ABI 1 the first thirteen, 2 REFER,
// 3 TRUNCATE, 5 IOCTL_DEV.
inline uint64_t handled_fs(int abi) {
  uint64_t rights = (1ull << 13) - 1;
  if (abi >= 2) rights |= 1ull << 13;
  if (abi >= 3) rights |= 1ull << 14;
  if (abi >= 5) rights |= 1ull << 15;
  return rights;
}
constexpr uint64_t kNetBindTcp = 1ull << 0, kNetConnectTcp = 1ull << 1;             // ABI 4
constexpr uint64_t kScopeAbstractUnixSocket = 1ull << 0, kScopeSignal = 1ull << 1;  // ABI 6
constexpr int kLandlockCreateRuleset = 444, kLandlockAddRule = 445, kLandlockRestrictSelf = 446;
constexpr int kLandlockRulePathBeneath = 1;
constexpr unsigned kLandlockCreateRulesetVersion = 1u << 0;

inline int landlock_abi() {
  long abi = ::syscall(kLandlockCreateRuleset, nullptr, 0, kLandlockCreateRulesetVersion);
  return abi < 0 ? -errno : static_cast<int>(abi);
}

// A path-beneath rule as the kernel takes it.
struct PathBeneath {
  uint64_t allowed_access;
  int32_t parent_fd;
} __attribute__((packed));

}  // namespace tarnel::platform::landlock
