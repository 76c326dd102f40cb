/*
 * Takes the place of fdatasync for the whole process and decides from shared atomics whether a
 * call fails. There is one plan at a time: a second FailingSyncs overwrites the first.
 */
#include "sync_faults.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> g_error{0};
std::atomic<int> g_skip{0};
std::atomic<int> g_times{0};
std::atomic<int> g_failed{0};
std::atomic<int> g_made{0};

}  // namespace

extern "C" int fdatasync(int fd) {
  using Call = int (*)(int);
  // RTLD_NEXT finds the system's function; a plain call by name would come back here.
  static const Call real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "fdatasync"));
  g_made += 1;
  // With skip 2 and times 1, two calls pass, the third fails and the fourth passes again.
  if (g_error.load() != 0 && g_skip.fetch_sub(1) <= 0 && g_times.fetch_sub(1) > 0) {
    g_failed += 1;
    errno = g_error.load();
    return -1;
  }
  return real(fd);
}

namespace tarnel::test {

FailingSyncs::FailingSyncs(int error, int skip, int times) {
  g_failed = 0;
  g_skip = skip;
  g_times = times;
  // Set last, since a nonzero error is what arms the plan.
  g_error = error;
}

FailingSyncs::~FailingSyncs() {
  g_error = 0;
}

int FailingSyncs::failed() const {
  return g_failed.load();
}

int syncs_made() {
  return g_made.load();
}

}  // namespace tarnel::test
