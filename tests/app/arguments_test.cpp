// The command-line switches: "--mcp" only first and whole, "--minimized"
// anywhere and whole.
#include "app/arguments.h"

#include <gtest/gtest.h>

namespace tarnel::app {
namespace {

TEST(Arguments, Switches) {
  struct Case {
    std::vector<std::string> args;
    bool connector;
    bool minimized;
  };
  // Swapping two switches shows the difference in rules: "--mcp" at index 1 followed by
  // "--minimized" sets both, but "--mcp" at index 2 leaves the connector off. In the last row
  // "--minimized" stands at index 0, where a program name usually is, and still counts.
  const Case cases[] = {
      {{"tarnel"}, false, false},
      {{"tarnel", "--mcp"}, true, false},
      {{"tarnel", "--mcp", "--minimized"}, true, true},
      {{"tarnel", "--minimized", "--mcp"}, false, true},
      {{"tarnel", "--MCP"}, false, false},
      {{"tarnel", "-mcp"}, false, false},
      {{"tarnel", "---mcp"}, false, false},
      {{"tarnel", "--mcpx"}, false, false},
      {{"tarnel", "x", "--minimized"}, false, true},
      {{"tarnel", "--Minimized"}, false, false},
      {{"tarnel", "--minimized=1"}, false, false},
      {{"--minimized"}, false, true},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on, so the printed arguments tell which row failed.
    EXPECT_EQ(is_connector_mode(c.args), c.connector) << testing::PrintToString(c.args);
    EXPECT_EQ(has_minimized_flag(c.args), c.minimized) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace tarnel::app
