// The tarnel executable: with "--mcp" as its first argument the assistant
// connector, else the desktop program. Only the first argument decides,
// compared as the raw bytes the system passed; the rest play no part in the
// choice. Each is an executable of its own beside this one, so that the
// connector, started by an assistant for every session, loads none of the
// window's libraries; this front only picks one and hands over to it.
#include <cstring>

#include "platform/program_files.h"

int main(int argc, char** argv) {
  const bool connector = argc > 1 && std::strcmp(argv[1], "--mcp") == 0;
  tarnel::platform::exec_sibling_program(
      connector ? tarnel::platform::kConnectorProgram : tarnel::platform::kDesktopProgram, argv);
  return 127;
}
