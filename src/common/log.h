// Logging: each record carries its module path as the logger name
// ("tarnel_lib", "tarnel_lib::engine", ...). Until the desktop program sets up
// its log files, records go to standard error.
#pragma once

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace tarnel::log {

// The logger for `target`, created on first use and shared afterwards.
std::shared_ptr<spdlog::logger> get(const std::string& target);

}  // namespace tarnel::log
