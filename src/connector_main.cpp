// tarnel-connector: the assistant connector on standard input and output,
// which the `tarnel` front starts for "tarnel --mcp". It links the core
// only, so that it starts fast and stays small while it waits for requests.
#include <cstdio>
#include <cstring>

#include "mcp/server.h"
#include "platform/dirs.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--mcp") == 0) {
    if (!tarnel::platform::start_with_private_data_dir(tarnel::platform::DataFolderOf::Connector)) return 1;
    return tarnel::mcp::mcp_main();
  }
  std::fputs("tarnel-connector: start the assistant connector as `tarnel --mcp`.\n", stderr);
  return 2;
}
