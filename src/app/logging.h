// The desktop program's log: every record of level info and above, one line
// each, to standard output and to "tarnel.log" in the log folder:
//   [2026-01-31][09:05:00][tarnel_lib::engine][WARN] message
// with the date and time in UTC. The file holds at most 2,097,152 bytes: a
// line that would take it past that replaces it with a fresh file, so the
// folder never holds more than the one file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "common/result.h"

namespace tarnel::app {

inline constexpr uint64_t kLogFileLimit = 2'097'152;

// "tarnel.log" in `log_dir`: the desktop program's own log. The connector
// keeps its own file in the same folder, so readers of the desktop log name
// this one rather than taking whatever log is newest.
std::filesystem::path desktop_log_path(const std::filesystem::path& log_dir);

// The line format above, for any sink.
class LogLineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};

// The log file: appends lines, and starts the file over when the next line
// would take it past `limit` bytes. Opening never follows a link.
class LimitedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens (creating) the file; an error when it cannot be opened.
  static Result<std::shared_ptr<LimitedFileSink>> open(const std::filesystem::path& path,
                                                       uint64_t limit = kLogFileLimit);
  ~LimitedFileSink() override;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  LimitedFileSink(std::filesystem::path path, int fd, uint64_t size, uint64_t limit)
      : path_(std::move(path)), fd_(fd), size_(size), limit_(limit) {}
  Result<void> start_over();
  std::filesystem::path path_;
  int fd_;
  uint64_t size_;
  uint64_t limit_;
};

// Installs the standard output and the file sink on the default logger, at
// level info, before any target's logger copies the default's sinks; so it
// runs first thing in the desktop program. The log folder is created when
// missing. When the file cannot be opened the program logs to standard
// output alone and says so there; an empty `log_dir` (unresolved)
// logs to standard output alone.
void install_logging(const std::filesystem::path& log_dir);

// Writes out whatever the sinks buffer, before the process ends with _exit.
void flush_logs();

}  // namespace tarnel::app
