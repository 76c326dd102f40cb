// The line loop on real descriptors: which lines reach the message handling,
// how answers are framed, and every way the loop ends.
#include "mcp/message_loop.h"

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/stop_signals.h"
#include "temp_dir.h"

namespace tarnel::mcp {
namespace {

struct LoopRun {
  std::vector<std::string> handled;  // what the handler received
  std::string output;                // everything written
};

// Runs the loop with `input` on a file, answering each line with the line as
// a JSON string, except "quiet" which gets no answer.
LoopRun run_loop(const std::string& input) {
  test::TempDir dir;
  test::write_file(dir / "in", input);
  int in = ::open((dir / "in").c_str(), O_RDONLY);
  int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  LoopRun run;
  run_message_loop(in, out, [&](std::string_view line) -> std::optional<Json> {
    run.handled.emplace_back(line);
    if (line == "quiet") return std::nullopt;
    return Json(std::string(line));
  });
  ::close(in);
  ::close(out);
  run.output = test::read_file(dir / "out");
  return run;
}

const std::string kParseErrorLine = R"({"error":{"code":-32700,"message":"Parse error"},"jsonrpc":"2.0"})"
                                    "\n";
const std::string kTooLongLine = R"({"error":{"code":-32600,"message":"Message too long"},"jsonrpc":"2.0"})"
                                 "\n";

TEST(MessageLoop, LineEndsAndBlankLines) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> handled;
    std::string output;
  } cases[] = {
      {"LF", "a\nb\n", {"a", "b"}, "\"a\"\n\"b\"\n"},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}, "\"a\"\n\"b\"\n"},
      {"only one CR is removed", "a\r\r\n", {"a\r"}, "\"a\\r\"\n"},
      {"last line without LF", "a\nb", {"a", "b"}, "\"a\"\n\"b\"\n"},
      {"blank lines skipped", "\n\r\n \t \n\xE3\x80\x80\n\xC2\x85\nz\n", {"z"}, "\"z\"\n"},
      {"surrounding blanks kept", "  x \n", {"  x "}, "\"  x \"\n"},
      {"notification: no answer", "quiet\nz\n", {"quiet", "z"}, "\"z\"\n"},
      {"invalid UTF-8 is a parse error, then the loop goes on",
       "a\nb\xFF\nc\n",
       {"a", "c"},
       "\"a\"\n" + kParseErrorLine + "\"c\"\n"},
      {"lone continuation byte", "\x80\nc\n", {"c"}, kParseErrorLine + "\"c\"\n"},
      {"empty input", "", {}, ""},
      // A NUL byte neither ends a line nor is dropped: the handler gets the
      // line whole, to its LF.
      {"NUL inside a line",
       std::string("a\0b\nc\n", 6),
       {std::string("a\0b", 3), "c"},
       "\"a\\u0000b\"\n\"c\"\n"},
      {"NUL alone", std::string("\0\n", 2), {std::string(1, '\0')}, "\"\\u0000\"\n"},
  };
  for (const auto& c : cases) {
    LoopRun run = run_loop(c.input);
    EXPECT_EQ(run.handled, c.handled) << c.name;
    EXPECT_EQ(run.output, c.output) << c.name;
  }
}

TEST(MessageLoop, ManyMessagesAnsweredInOrder) {
  std::string input, expected;
  for (int i = 0; i < 10; ++i) {
    input += std::to_string(i) + "\n";
    expected += "\"" + std::to_string(i) + "\"\n";
  }
  // A line far longer than one read.
  std::string big(300000, 'x');
  input += big + "\n";
  expected += "\"" + big + "\"\n";
  EXPECT_EQ(run_loop(input).output, expected);
}

// A line past the cap is read to its end and dropped, answered with one error
// line, and the next line is read as usual; up to the cap, a line is handed on.
TEST(MessageLoop, LinesLongerThanTheCapAreAnsweredAndSkipped) {
  const std::string at_cap(kMaxMessageBytes, 'x');
  const std::string over(kMaxMessageBytes + 1, 'x');
  struct Case {
    const char* name;
    std::string input;
    size_t handled;  // lines handed on, the last of them "z"
    std::string output_end;
  } cases[] = {
      {"over the cap, then a line", over + "\nz\n", 1, kTooLongLine + "\"z\"\n"},
      {"far over, CR LF", std::string(3 * kMaxMessageBytes, '{') + "\r\nz\r\n", 1, kTooLongLine + "\"z\"\n"},
      {"at the cap", at_cap + "\nz\n", 2, "\"z\"\n"},
      {"CR past the cap", at_cap + "\r\nz\n", 1, kTooLongLine + "\"z\"\n"},
      {"over the cap at the end of input", "z\n" + over, 1, "\"z\"\n" + kTooLongLine},
      {"two in a row", over + "\n" + over + "\nz", 1, kTooLongLine + kTooLongLine + "\"z\"\n"},
  };
  for (const auto& c : cases) {
    LoopRun run = run_loop(c.input);
    ASSERT_EQ(run.handled.size(), c.handled) << c.name;
    EXPECT_TRUE(run.handled.back() == "z" || run.handled.front() == "z") << c.name;
    EXPECT_TRUE(run.output.ends_with(c.output_end)) << c.name << ": " << run.output.substr(0, 200);
    if (c.handled == 2) EXPECT_EQ(run.handled.front(), at_cap) << c.name;
  }
}

TEST(MessageLoop, EndsWhenTheClientStopsReading) {
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ::close(out[0]);                            // nobody reads the answers
  ASSERT_EQ(::write(in[1], "a\nb\n", 4), 4);  // input stays open: only the write error can end the loop
  int calls = 0;
  run_message_loop(in[0], out[1], [&](std::string_view) -> std::optional<Json> {
    ++calls;
    return Json(1);
  });
  EXPECT_EQ(calls, 1);
  for (int fd : {in[0], in[1], out[1]}) ::close(fd);
}

// A client that quits sends SIGTERM, perhaps while a request (an approval)
// is being handled: that request is finished and answered, no later one is
// read, and the loop ends as at the end of input, so the process closes its
// store normally. One that comes while the loop waits for input ends the
// wait.
TEST(MessageLoopDeathTest, AStopSignalEndsTheLoopBetweenRequestsNeverInOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::defer_stop_signals();
        std::vector<std::string> handled;
        test::TempDir dir;
        test::write_file(dir / "in", "approve\nnext\n");
        const int in = ::open((dir / "in").c_str(), O_RDONLY);
        int out[2];
        if (in < 0 || ::pipe(out) != 0) std::_Exit(3);
        run_message_loop(in, out[1], [&](std::string_view line) -> std::optional<Json> {
          handled.emplace_back(line);
          ::raise(SIGTERM);  // in the middle of the action
          return Json(std::string(line));
        });
        char answer[64] = {};
        const ssize_t n = ::read(out[0], answer, sizeof answer - 1);
        if (handled != std::vector<std::string>{"approve"} || n <= 0 ||
            std::string(answer) != "\"approve\"\n")
          std::_Exit(4);

        // Waiting for a request that does not come.
        int quiet[2];
        if (::pipe(quiet) != 0) std::_Exit(3);
        std::thread stop([] { ::kill(::getpid(), SIGTERM); });
        run_message_loop(quiet[0], out[1], [](std::string_view) -> std::optional<Json> { std::_Exit(5); });
        stop.join();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A client that stopped reading while its answer is written: the stop it
// then sends ends the connector, though the answer cannot be written whole.
TEST(MessageLoopDeathTest, AStopEndsTheLoopWhileTheClientReadsNoAnswer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::defer_stop_signals();
        test::TempDir dir;
        test::write_file(dir / "in", "big\nnext\n");
        const int in = ::open((dir / "in").c_str(), O_RDONLY);
        int out[2];
        if (in < 0 || ::pipe(out) != 0) std::_Exit(3);  // out[0] stays open, unread
        std::vector<std::string> handled;
        std::thread stop;
        run_message_loop(in, out[1], [&](std::string_view line) -> std::optional<Json> {
          handled.emplace_back(line);
          // Delivered only once the loop waits for room in the full pipe.
          stop = std::thread([] { ::kill(::getpid(), SIGTERM); });
          return Json(std::string(4 << 20, 'x'));
        });
        stop.join();
        std::_Exit(handled == std::vector<std::string>{"big"} ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarnel::mcp
