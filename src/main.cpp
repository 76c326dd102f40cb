// The tarnel executable: the desktop program, or with "--mcp" as its first
// argument the assistant connector.
#include <cstdio>

int main(int, char**) {
  std::fputs("tarnel: the desktop program isn't built yet; only the library and its tests exist so far.\n", stderr);
  return 1;
}
