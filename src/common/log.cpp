#include "common/log.h"

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "common/unicode.h"

namespace tarnel::log {

namespace {

// spdlog's own default logger writes to standard output, which carries a
// program's answers (a tool's JSON lines, the connector's messages): until a
// program installs its own sinks, every record goes to standard error. Only
// that first sink is replaced; sinks a program installed stay.
void default_to_stderr() {
  static const bool done = [] {
    const auto logger = spdlog::default_logger();
    auto& sinks = logger->sinks();
    if (sinks.size() == 1 &&
        std::dynamic_pointer_cast<spdlog::sinks::ansicolor_stdout_sink_mt>(sinks.front()))
      sinks = {std::make_shared<spdlog::sinks::stderr_sink_mt>()};
    return true;
  }();
  (void)done;
}

}  // namespace

Logger get(const std::string& target) {
  if (auto existing = spdlog::get(target)) return Logger(existing);
  default_to_stderr();
  // Sinks of the default logger are shared, so a file sink installed later by
  // the desktop program serves every target created after it.
  auto sinks = spdlog::default_logger()->sinks();
  auto logger = std::make_shared<spdlog::logger>(target, sinks.begin(), sinks.end());
  logger->set_level(spdlog::default_logger()->level());
  try {
    spdlog::register_logger(logger);
  } catch (const spdlog::spdlog_ex&) {
    // Another thread registered it first.
    return Logger(spdlog::get(target));
  }
  return Logger(logger);
}

}  // namespace tarnel::log

auto fmt::formatter<tarnel::log::Marked>::format(const tarnel::log::Marked& marked, format_context& ctx) const
    -> decltype(ctx.out()) {
  std::string_view value = marked.value;
  if (precision != std::string_view::npos) {
    size_t pos = 0;
    for (size_t n = 0; n < precision && pos < value.size(); ++n)
      pos += tarnel::unicode::decode(value, pos).len;
    value = value.substr(0, pos);
  }
  std::string out;
  tarnel::log::append_marked(out, marked.kind, value);
  return std::copy(out.begin(), out.end(), ctx.out());
}

auto fmt::formatter<tarnel::log::ErrorArg>::format(const tarnel::log::ErrorArg& error,
                                                   format_context& ctx) const -> decltype(ctx.out()) {
  std::string out;
  tarnel::log::append_marked(out, tarnel::log::Kind::Error, error.text, error.code);
  return std::copy(out.begin(), out.end(), ctx.out());
}
