// The connector's bounded log file.
#include "mcp/connector_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/dirs.h"
#include "platform/file_write.h"

namespace tarnel::mcp {

namespace {

// The log is the program's own file: one someone else put at its name is
// not written to. The previous file is kept as ".1".
int start_over(const std::filesystem::path& path, bool fresh) {
  std::error_code error;
  std::filesystem::rename(path, path.string() + ".1", error);
  auto opened = platform::open_own_file_to_append(path, fresh && !error);
  return opened ? opened->release() : -1;
}

}  // namespace

int open_connector_log(std::filesystem::path& path) {
  auto folder = platform::prepare_log_dir();
  if (!folder) return -1;
  path = *folder / "connector.log";
  std::error_code error;
  if (std::filesystem::file_size(path, error) > kConnectorLogBytes && !error) return start_over(path, true);
  auto opened = platform::open_own_file_to_append(path);
  return opened ? opened->release() : -1;
}

void ConnectorLogSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  // The file's own size: what was printed past the logger counts too.
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) + line.size() > limit_) {
    int fresh = start_over(path_, true);
    if (fresh >= 0) {
      ::dup2(fresh, STDOUT_FILENO);
      ::dup2(fresh, STDERR_FILENO);
      ::close(fresh);
    }
  }
  [[maybe_unused]] auto written =
      platform::write_all(STDOUT_FILENO, std::string_view(line.data(), line.size()));
}

void log_only_to(std::shared_ptr<spdlog::sinks::sink> sink) {
  spdlog::default_logger()->sinks() = {sink};
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& each) { each->sinks() = {sink}; });
}

}  // namespace tarnel::mcp
