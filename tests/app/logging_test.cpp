// The log: the line format, the level floor, both outputs, and the one file
// that starts over instead of passing 2 MiB.
#include "app/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include <spdlog/spdlog.h>

#include "common/log.h"
#include "temp_dir.h"

namespace tarnel::app {
namespace {

namespace fs = std::filesystem;

spdlog::details::log_msg message(std::string_view target, spdlog::level::level_enum level,
                                 std::string_view text) {
  return spdlog::details::log_msg(spdlog::source_loc{}, target, level, text);
}

TEST(LogLineFormatter, Line) {
  LogLineFormatter formatter;
  auto msg = message("tarnel_lib::engine", spdlog::level::warn, "reconfigure: x");
  // 2026-01-31T09:05:07Z
  msg.time = spdlog::log_clock::from_time_t(1769850307);
  spdlog::memory_buf_t out;
  formatter.format(msg, out);
  EXPECT_EQ(std::string(out.data(), out.size()),
            "[2026-01-31][09:05:07][tarnel_lib::engine][WARN] reconfigure: x\n");
  for (auto [level, word] : {std::pair{spdlog::level::err, "ERROR"},
                             {spdlog::level::critical, "ERROR"},
                             {spdlog::level::info, "INFO"}}) {
    spdlog::memory_buf_t line;
    formatter.format(message("tarnel_lib", level, "m"), line);
    EXPECT_NE(std::string(line.data(), line.size()).find(std::string("][") + word + "] m"),
              std::string::npos);
  }
}

TEST(LimitedFileSink, StartsOverWhenALineWouldPassTheLimit) {
  test::TempDir dir;
  const fs::path file = dir / "tarnel.log";
  // Every line is 34 bytes: "[YYYY-MM-DD][HH:MM:SS][t][INFO] " is 32, then "x\n".
  auto sink = LimitedFileSink::open(file, 34 * 3);
  ASSERT_TRUE(sink.ok()) << sink.error().display();
  for (int i = 0; i < 3; ++i) (*sink)->log(message("t", spdlog::level::info, "x"));
  EXPECT_EQ(fs::file_size(file), 34u * 3);  // exactly at the limit: kept
  (*sink)->log(message("t", spdlog::level::info, "y"));
  EXPECT_EQ(fs::file_size(file), 34u);
  EXPECT_NE(test::read_file(file).find("[INFO] y\n"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(LimitedFileSink, TwoMebibytesExactlyIsKept) {
  test::TempDir dir;
  const fs::path file = dir / "tarnel.log";
  // A file left by the last run, one 34-byte line short of 2,097,152 bytes.
  test::write_file(file, std::string(kLogFileLimit - 34, 'a'));
  auto sink = LimitedFileSink::open(file);
  ASSERT_TRUE(sink.ok());
  (*sink)->log(message("t", spdlog::level::info, "x"));
  EXPECT_EQ(fs::file_size(file), 2'097'152u);
  (*sink)->log(message("t", spdlog::level::info, "y"));
  EXPECT_EQ(fs::file_size(file), 34u);
}

TEST(LimitedFileSink, RefusesALink) {
  test::TempDir dir;
  test::write_file(dir / "elsewhere", "keep");
  fs::create_symlink(dir / "elsewhere", dir / "tarnel.log");
  EXPECT_FALSE(LimitedFileSink::open(dir / "tarnel.log").ok());
  EXPECT_EQ(test::read_file(dir / "elsewhere"), "keep");
}

// A log file another account put at the name (in a folder it could write
// to) is not written to: what the program logs is not theirs to read.
TEST(LimitedFileSink, RefusesAFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  test::TempDir dir;
  test::write_file(dir / "tarnel.log", "theirs\n");
  ASSERT_EQ(::chmod((dir / "tarnel.log").c_str(), 0666), 0);
  ASSERT_EQ(::chown((dir / "tarnel.log").c_str(), 65534, 65534), 0);
  auto sink = LimitedFileSink::open(dir / "tarnel.log");
  ASSERT_FALSE(sink.ok());
  EXPECT_EQ(sink.error().display(), (dir / "tarnel.log").string() + " belongs to another user");
  EXPECT_EQ(test::read_file(dir / "tarnel.log"), "theirs\n");
}

// The user's own log file, left open to others by an earlier umask, is
// made the owner's alone; a new one is 0600 whatever the umask.
TEST(LimitedFileSink, TheLogFileIsTheOwnersAlone) {
  test::TempDir dir;
  test::write_file(dir / "old.log", "");
  ASSERT_EQ(::chmod((dir / "old.log").c_str(), 0666), 0);
  const mode_t old_mask = ::umask(0);
  auto old_sink = LimitedFileSink::open(dir / "old.log");
  auto new_sink = LimitedFileSink::open(dir / "new.log");
  ::umask(old_mask);
  ASSERT_TRUE(old_sink.ok() && new_sink.ok());
  EXPECT_EQ(fs::status(dir / "old.log").permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(dir / "new.log").permissions(), fs::perms(0600));
}

TEST(InstallLogging, InfoAndUpToTheFileForEveryTarget) {
  test::TempDir dir;
  auto early = log::get("tarnel_lib::early");  // made before the sinks exist
  install_logging(dir / "logs");
  log::get("tarnel_lib")->info("tarnel {} started", log::own("0.1.7"));
  log::get("tarnel_lib::tray")->error("failed to toggle monitoring: {}", "database error: locked");
  early->warn("from before");
  log::get("tarnel_lib::engine")->debug("never written");
  flush_logs();
  const std::string text = test::read_file(dir / "logs" / "tarnel.log");
  const std::regex line(
      R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[tarnel_lib\]\[INFO\] tarnel 0\.1\.7 started\n)");
  EXPECT_TRUE(std::regex_search(text, line)) << text;
  EXPECT_NE(
      text.find(
          "[tarnel_lib::tray][ERROR] failed to toggle monitoring: \u27E6x:database error: locked\u27E7\n"),
      std::string::npos);
  EXPECT_NE(text.find("[tarnel_lib::early][WARN] from before\n"), std::string::npos);
  EXPECT_EQ(text.find("never written"), std::string::npos);
}

}  // namespace
}  // namespace tarnel::app
