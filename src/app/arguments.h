// The two switches of the command line. "--mcp" counts only as the first
// argument after the program path and is read by the entry before anything
// of the desktop program starts; "--minimized" counts anywhere. Both are
// compared as the raw bytes, case-sensitive and whole.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace tarnel::app {

// True when the argument after the program path is exactly "--mcp".
bool is_connector_mode(std::span<const std::string> args);

// True when any argument, the program path included, is exactly "--minimized".
bool has_minimized_flag(std::span<const std::string> args);

// argv as texts, the program path first.
std::vector<std::string> arguments_of(int argc, char** argv);

}  // namespace tarnel::app
