/*
 * Copies argv into owned strings and finds each switch by comparing whole elements, so an empty
 * list answers false to both.
 */
#include "app/arguments.h"

#include <algorithm>

namespace tarnel::app {

bool is_connector_mode(std::span<const std::string> args) {
  return args.size() > 1 && args[1] == "--mcp";
}

bool has_minimized_flag(std::span<const std::string> args) {
  return std::ranges::find(args, std::string("--minimized")) != args.end();
}

std::vector<std::string> arguments_of(int argc, char** argv) {
  return {argv, argv + argc};
}

}  // namespace tarnel::app
