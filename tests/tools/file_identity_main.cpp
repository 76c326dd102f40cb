// Prints the identity text the program records for each path given, one a
// line, so test suites outside C++ (the connector's node suite) seed jobs
// with exactly what the program would record, whatever that text holds.
#include <cstdio>

#include "platform/file_identity.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    auto identity = tarnel::platform::file_identity(argv[i]);
    if (!identity) {
      std::fprintf(stderr, "%s: no identity\n", argv[i]);
      return 1;
    }
    std::printf("%s\n", identity->c_str());
  }
  return 0;
}
