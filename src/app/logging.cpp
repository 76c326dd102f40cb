#include "app/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "common/log.h"
#include "common/product.h"
#include "platform/dirs.h"
#include "platform/file_write.h"
#include "platform/os_error.h"

namespace tarnel::app {

namespace {

std::string_view level_word(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err:
      return "ERROR";
    case spdlog::level::warn:
      return "WARN";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::debug:
      return "DEBUG";
    default:
      return "TRACE";
  }
}

// The log is the program's own file: one someone else put at its name is
// not written to (see open_own_file_to_append).
Result<int> open_append(const std::filesystem::path& path, bool fresh) {
  TRY_ASSIGN(platform::UniqueFd fd, platform::open_own_file_to_append(path, fresh));
  return fd.release();
}

}  // namespace

void LogLineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  std::time_t seconds = spdlog::log_clock::to_time_t(msg.time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  fmt::format_to(std::back_inserter(dest), "[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] ",
                 utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                 std::string_view(msg.logger_name.data(), msg.logger_name.size()), level_word(msg.level));
  dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
  dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> LogLineFormatter::clone() const {
  return std::make_unique<LogLineFormatter>();
}

Result<std::shared_ptr<LimitedFileSink>> LimitedFileSink::open(const std::filesystem::path& path,
                                                               uint64_t limit) {
  TRY_ASSIGN(int fd, open_append(path, false));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int code = errno != 0 ? errno : EINVAL;
    ::close(fd);
    return platform::os_error(code);
  }
  auto sink = std::shared_ptr<LimitedFileSink>(
      new LimitedFileSink(path, fd, static_cast<uint64_t>(st.st_size), limit));
  sink->set_formatter(std::make_unique<LogLineFormatter>());
  return sink;
}

LimitedFileSink::~LimitedFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> LimitedFileSink::start_over() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
  // O_EXCL: the fresh file is ours, not one another process slipped in.
  TRY_ASSIGN(fd_, open_append(path_, true));
  size_ = 0;
  return {};
}

void LimitedFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  if (fd_ < 0 || size_ + line.size() > limit_) {
    // A file that cannot be started over loses this line and tries again
    // with the next one; standard output still has it.
    if (!start_over().ok()) return;
  }
  if (platform::write_all(fd_, std::string_view(line.data(), line.size())).ok()) size_ += line.size();
}

// Lines go to the kernel at each write, so they outlive an _exit; nothing
// waits in the program to be flushed.
void LimitedFileSink::flush_() {}

std::filesystem::path desktop_log_path(const std::filesystem::path& log_dir) {
  return log_dir / (std::string(kProductName) + ".log");
}

void install_logging(const std::filesystem::path& log_dir) {
  std::vector<spdlog::sink_ptr> sinks;
  auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  out->set_formatter(std::make_unique<LogLineFormatter>());
  sinks.push_back(out);
  std::optional<AppError> file_problem;
  if (!log_dir.empty()) {
    // The log folder is the owner's alone whatever the umask; one another
    // account made or can write to gets nothing.
    auto own = platform::prepare_own_folder(log_dir, "log folder");
    auto file = own.ok() ? LimitedFileSink::open(desktop_log_path(log_dir))
                         : Result<std::shared_ptr<LimitedFileSink>>(own.error());
    if (file.ok()) {
      sinks.push_back(*file);
    } else {
      file_problem = file.error();
    }
  }
  auto logger = std::make_shared<spdlog::logger>("tarnel_lib", sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::info);
  spdlog::set_default_logger(logger);
  // Loggers made before this point keep the sinks they copied; give them
  // these, so no target writes to the old standard-error sink.
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& each) {
    each->sinks() = sinks;
    each->set_level(spdlog::level::info);
  });
  // Each line reaches standard output at once (a reader of the pipe sees it
  // while the program runs).
  spdlog::flush_on(spdlog::level::info);
  if (file_problem) {
    log::get("tarnel_lib")
        ->warn("the log file in {} could not be opened ({}); logging to standard output only", log_dir,
               *file_problem);
  }
}

void flush_logs() {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& each) { each->flush(); });
}

}  // namespace tarnel::app
