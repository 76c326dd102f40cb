#include "common/log.h"

#include <spdlog/sinks/stdout_sinks.h>

namespace tarnel::log {

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  if (auto existing = spdlog::get(target)) return existing;
  // Sinks of the default logger are shared, so a file sink installed later by
  // the desktop program serves every target created after it.
  auto sinks = spdlog::default_logger()->sinks();
  auto logger = std::make_shared<spdlog::logger>(target, sinks.begin(), sinks.end());
  logger->set_level(spdlog::default_logger()->level());
  try {
    spdlog::register_logger(logger);
  } catch (const spdlog::spdlog_ex&) {
    // Another thread registered it first.
    return spdlog::get(target);
  }
  return logger;
}

}  // namespace tarnel::log
