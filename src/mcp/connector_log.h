// The connector's log file, "connector.log" in the log folder, bounded
// while the connector runs: once the next record would take it past
// kConnectorLogBytes, it is kept as "connector.log.1" (in place of an
// older one) and a fresh file takes its place, so the two never hold more
// than twice the bound however long a session lasts or however much a
// client makes it log. Descriptors 1 and 2 follow the fresh file, so what
// a library prints lands in it too and counts toward the bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace tarnel::mcp {

inline constexpr uint64_t kConnectorLogBytes = 4u << 20;

// Writes records to descriptor 1, which the connector points at its log
// file `path` while it serves, and starts the file over as said above.
class ConnectorLogSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit ConnectorLogSink(std::filesystem::path path, uint64_t limit = kConnectorLogBytes)
      : path_(std::move(path)), limit_(limit) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  std::filesystem::path path_;
  uint64_t limit_;
};

// Opens "connector.log" in the log folder for appending, kept as
// "connector.log.1" first when it is past the bound already; -1 when the
// folder cannot be made or the file not opened. `path` is set to it.
int open_connector_log(std::filesystem::path& path);

// Sends every logger's records (those made later too) through `sink`.
void log_only_to(std::shared_ptr<spdlog::sinks::sink> sink);

}  // namespace tarnel::mcp
