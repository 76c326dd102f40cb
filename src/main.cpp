// The tarnel executable: the desktop program, or with "--mcp" as its first
// argument the assistant connector. Only the first argument decides, compared
// as the raw bytes the system passed; the rest play no part in the choice.
#include <cstdio>
#include <cstring>

#include "mcp/server.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--mcp") == 0) return tarnel::mcp::mcp_main();
  // The window is not built yet; the connector above is the one mode that runs.
  std::fputs("tarnel: the desktop window isn't built yet; `tarnel --mcp` runs the assistant connector.\n",
             stderr);
  return 1;
}
