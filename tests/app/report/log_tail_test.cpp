// The log tail of a report: the desktop log's last 40 lines, read without
// hanging on a FIFO and without failing on anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/report/report_log.h"
#include "temp_dir.h"

namespace tarnel::app {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

void age(const fs::path& path, int seconds_ago) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

// A record of the program's, as its log writes one.
constexpr std::string_view kHead = "[2026-01-31][09:05:00][tarnel_lib][INFO] ";
std::string record(std::string_view message) {
  return std::string(kHead) + std::string(message);
}

std::string numbered(int from, int to, std::string_view end = "\n") {
  std::string out;
  for (int i = from; i <= to; ++i) out += record("heartbeat: " + std::to_string(i)) + std::string(end);
  return out;
}

std::vector<std::string> numbered_lines(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(record("heartbeat: " + std::to_string(i)));
  return out;
}

// A connector session writes its own log into the same folder after the
// desktop program's: a report of the desktop program still carries its own.
TEST(LogTail, TakesTheDesktopLogEvenWhenAnotherIsNewer) {
  TempDir dir;
  write_file(dir / "tarnel.log", record("heartbeat: 1") + "\n");
  age(dir / "tarnel.log", 100);
  for (const char* other : {"connector.log", "connector.log.1", "a.log", "c.txt"})
    write_file(dir / other, "not this\n");
  EXPECT_EQ(collect_log_tail(dir.path()), std::vector<std::string>{record("heartbeat: 1")});

  // Only other logs: nothing, rather than someone else's lines.
  fs::remove(dir / "tarnel.log");
  EXPECT_TRUE(collect_log_tail(dir.path()).empty());

  // A FIFO in the log's place is not read (that would hang).
  ASSERT_EQ(mkfifo((dir / "tarnel.log").c_str(), 0600), 0);
  EXPECT_TRUE(collect_log_tail(dir.path()).empty());
}

TEST(LogTail, SplitsLinesAndKeepsTheLastForty) {
  struct Case {
    std::string content;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {numbered(1, 10), numbered_lines(1, 10)},
      {numbered(1, 100), numbered_lines(61, 100)},
      {numbered(1, 3, "\r\n"), numbered_lines(1, 3)},
      {record("heartbeat: 1") + "\r\n" + record("heartbeat: 2\r3") + "\n\n" + record("heartbeat: 4"),
       {record("heartbeat: 1"), record("[value]"), "[value]", record("heartbeat: 4")}},
      {"", {}},
      {"ok\n\xff\xfe bad\n", {}},
      // A line of an older build or of another program: nothing of it but
      // the head parts in their form, whatever it holds.
      {record("read /home/u/taxes/2024.pdf") + "\n", {record("[value]")}},
      {"read /home/u/taxes/2024.pdf\n", {"[value]"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "tarnel.log", c.content);
    EXPECT_EQ(collect_log_tail(dir.path()), c.expected) << c.content.substr(0, 40);
  }
}

TEST(LogTail, ReadsOnlyTheEndOfAHugeFileAndDropsTheCutLine) {
  TempDir dir;
  // A cut inside a multi-byte character must not make the tail invalid.
  std::string middle;
  for (int i = 0; i < 2'500'000; ++i) middle += "é";
  const std::string end = "\n" + numbered(1, 2);
  std::string head = "first\n";
  const size_t cut = head.size() + middle.size() + end.size() - 4 * 1024 * 1024;
  if ((cut - head.size()) % 2 == 0) head += "z";  // the cut falls inside an "é"
  const std::string content = head + middle + end;
  write_file(dir / "tarnel.log", content);
  const auto tail = collect_log_tail(dir.path());
  EXPECT_EQ(tail, numbered_lines(1, 2));
}

TEST(LogTail, AMissingFolderGivesNothing) {
  TempDir dir;
  EXPECT_TRUE(collect_log_tail(dir / "missing").empty());
  EXPECT_TRUE(collect_log_tail(dir.path()).empty());
}

}  // namespace
}  // namespace tarnel::app
