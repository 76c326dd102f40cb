// Handing over to a sibling executable. Plain libc only: the front program
// links this file alone and must start in about a millisecond.
#include "platform/program_files.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace tarnel::platform {

void exec_sibling_program(const char* program, char** argv) {
  // The kernel's link resolves every symbolic link on the way (~/.local/bin
  // to the current version), so the sibling comes from the same version.
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length < 0) {
    std::fprintf(stderr, "%s: cannot find its own executable (/proc/self/exe): %s\n", kFrontProgram,
                 std::strerror(errno));
    return;
  }
  path[length] = '\0';
  char* slash = std::strrchr(path, '/');
  const size_t folder = slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
  const size_t name = std::strlen(program);
  if (folder + name + 1 > sizeof path) {
    std::fprintf(stderr, "%s: cannot start %s: %s\n", kFrontProgram, program, std::strerror(ENAMETOOLONG));
    return;
  }
  std::memcpy(path + folder, program, name + 1);
  ::execv(path, argv);
  std::fprintf(stderr, "%s: cannot start %s: %s\n", kFrontProgram, path, std::strerror(errno));
}

}  // namespace tarnel::platform
