// The connector as a process: start-up from the environment, the protocol
// stream kept apart from standard output, and the ways the run ends. Each
// case runs mcp_main in a child process with its own descriptors.
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mcp/connector_log.h"
#include "mcp/json_text.h"
#include "mcp/message_loop.h"
#include "mcp/server.h"
#include "temp_dir.h"

namespace tarnel::mcp {
namespace {

struct ConnectorRun {
  int status = -1;
  std::string out, err, log;  // log: the connector's log file
  std::string previous_log;   // the one it kept as connector.log.1
};

// Runs the connector with `input` on standard input and the environment
// changed by `env` (a null value unsets), its log folder in a temporary
// state folder. After the connector returns, the child writes "after" to
// descriptor 1, which must land on standard error.
ConnectorRun run_connector(const std::string& input,
                           const std::vector<std::pair<const char*, const char*>>& env,
                           const char* cwd = nullptr) {
  tarnel::test::TempDir io;
  tarnel::test::write_file(io / "in", input);
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open((io / "in").c_str(), O_RDONLY);
    int out = ::open((io / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("XDG_STATE_HOME", (io / "state").c_str(), 1);
    for (const auto& [name, value] : env) value ? ::setenv(name, value, 1) : ::unsetenv(name);
    if (cwd && ::chdir(cwd) != 0) ::_exit(98);
    int status = mcp_main();
    if (::write(1, "after", 5) != 5) ::_exit(99);
    ::_exit(status);
  }
  ConnectorRun run;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.out = tarnel::test::read_file(io / "out");
  run.err = tarnel::test::read_file(io / "err");
  const auto log = io / "state" / "app.tarnel.desktop" / "logs" / "connector.log";
  if (std::filesystem::exists(log)) run.log = tarnel::test::read_file(log);
  const auto previous = log.string() + ".1";
  if (std::filesystem::exists(previous)) run.previous_log = tarnel::test::read_file(previous);
  return run;
}

TEST(ServeMcp, DataFolderFromTheEnvironment) {
  tarnel::test::TempDir dir;
  const std::string data = (dir / "new" / "nested").string();
  ConnectorRun run = run_connector("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n",
                                   {{"TARNEL_DATA_DIR", data.c_str()}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  EXPECT_EQ(run.err, "after");
  EXPECT_TRUE(std::filesystem::exists(dir / "new" / "nested" / "tarnel.db"));

  // Without TARNEL_DATA_DIR: the desktop program's data folder.
  const std::string xdg = (dir / "xdg").string();
  run = run_connector("", {{"TARNEL_DATA_DIR", nullptr}, {"XDG_DATA_HOME", xdg.c_str()}});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "xdg" / "app.tarnel.desktop" / "tarnel.db"));

  // Set but empty still counts as set: the working folder.
  std::filesystem::create_directory(dir / "cwd");
  run = run_connector("", {{"TARNEL_DATA_DIR", ""}, {"XDG_DATA_HOME", xdg.c_str()}}, (dir / "cwd").c_str());
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "cwd" / "tarnel.db"));
}

TEST(ServeMcp, StartUpFailures) {
  tarnel::test::TempDir dir;
  ConnectorRun run =
      run_connector("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n",
                    {{"TARNEL_DATA_DIR", nullptr}, {"XDG_DATA_HOME", nullptr}, {"HOME", nullptr}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tarnel: cannot locate the data folder\nafter");

  tarnel::test::write_file(dir / "file", "x");
  const std::string under_file = (dir / "file" / "data").string();
  run = run_connector("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n",
                      {{"TARNEL_DATA_DIR", under_file.c_str()}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("tarnel: cannot open database: ")) << run.err;
  EXPECT_TRUE(run.err.ends_with("\nafter")) << run.err;
}

TEST(ServeMcp, EveryOutputLineIsOneMessage) {
  tarnel::test::TempDir dir;
  const std::string data = dir.path().string();
  std::string input =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\n"
      "\n \t\r\n\r\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\r\n"
      "[1,2]\n"
      "not json\n" +
      std::string(128, '[') + std::string(128, ']') + "\n" +  // too deep
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"get_summary\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}";  // the last line has no line end
  ConnectorRun run = run_connector(input, {{"TARNEL_DATA_DIR", data.c_str()}});
  EXPECT_EQ(run.status, 0);
  std::vector<Json> answers;
  size_t start = 0;
  for (size_t lf; (lf = run.out.find('\n', start)) != std::string::npos; start = lf + 1) {
    auto message = parse_message(std::string_view(run.out).substr(start, lf - start));
    ASSERT_TRUE(message && message->is_object()) << run.out;
    EXPECT_EQ((*message)["jsonrpc"], "2.0");
    EXPECT_EQ(run.out[lf - 1], '}');  // LF alone, never CR LF
    answers.push_back(*message);
  }
  EXPECT_EQ(start, run.out.size()) << "the output ends with a line end";
  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(answers[0]["id"], 1);
  EXPECT_EQ(answers[1]["id"], 2);
  for (int i : {2, 3, 4}) EXPECT_FALSE(answers[i].contains("id")) << answers[i];
  EXPECT_EQ(answers[5]["result"]["isError"], true);  // switched off by default
  EXPECT_EQ(answers[6]["id"], 4);
}

TEST(ServeMcp, WhatIsPrintedWhileServingGoesToTheLog) {
  tarnel::test::TempDir dir;
  const std::string data = dir.path().string();
  // A client's response is not answered; the connector notes it in its log.
  ConnectorRun run = run_connector(
      "{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{}}\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n",
      {{"TARNEL_DATA_DIR", data.c_str()}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  EXPECT_EQ(run.err, "after");
  // The client's id is a value of the record, marked as one.
  EXPECT_NE(run.log.find("ignored a response that answers no request of ours (id \u27E6x:9\u27E7)"),
            std::string::npos)
      << run.log;

  // What the log keeps of a client's value is cut to a few hundred bytes.
  const std::string huge(1'000'000, 'x');
  std::string strays;
  for (int i = 0; i < 3; ++i)
    strays += R"({"jsonrpc":"2.0","id":")" + huge +
              R"(","result":{}})"
              "\n";
  run = run_connector(strays, {{"TARNEL_DATA_DIR", data.c_str()}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_LT(run.log.size(), 4000u);
  size_t cut = 0;
  for (size_t at = 0; (at = run.log.find("\u2026 (1000002 bytes)", at)) != std::string::npos; ++at) ++cut;
  EXPECT_EQ(cut, 3u) << run.log;
}

// However much a client makes it log in one session, the log stays within
// its bound while the connector runs: the file is kept once and started
// over, and the newest records are in the fresh one.
TEST(ServeMcp, TheLogStaysWithinItsBoundWhileTheConnectorRuns) {
  tarnel::test::TempDir dir;
  const std::string data = dir.path().string();
  std::string strays;
  for (int i = 0; i < 60'000; ++i)
    strays += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
              R"(,"result":{}})"
              "\n";
  ConnectorRun run = run_connector(strays, {{"TARNEL_DATA_DIR", data.c_str()}});
  EXPECT_EQ(run.status, 0);
  EXPECT_LE(run.log.size(), tarnel::mcp::kConnectorLogBytes);
  EXPECT_LE(run.previous_log.size(), tarnel::mcp::kConnectorLogBytes);
  EXPECT_GT(run.previous_log.size(), tarnel::mcp::kConnectorLogBytes / 2);
  EXPECT_NE(run.log.find("(id \u27E6x:59999\u27E7)"), std::string::npos);
}

// A line the loop cannot hand on (a stray byte that is not UTF-8, a line
// longer than any message) costs its own answer and nothing more: the
// session goes on with the next line. The long one is noted once in the log.
TEST(ServeMcp, ABadLineIsAnsweredAndTheRunGoesOn) {
  tarnel::test::TempDir dir;
  const std::string data = dir.path().string();
  const std::string too_long = "dropped an input line longer than 4194304 bytes";
  struct Case {
    std::string line, answer;
  } cases[] = {
      {"{\"id\":\"\xC3\x28\"}",
       "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"jsonrpc\":\"2.0\"}"},
      {std::string(kMaxMessageBytes + 100, ' '),
       "{\"error\":{\"code\":-32600,\"message\":\"Message too long\"},\"jsonrpc\":\"2.0\"}"},
  };
  for (const auto& c : cases) {
    ConnectorRun run = run_connector("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n" + c.line +
                                         "\n{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}\n",
                                     {{"TARNEL_DATA_DIR", data.c_str()}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n" + c.answer +
                           "\n{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    const size_t at = run.log.find(too_long);
    if (c.line.size() > kMaxMessageBytes) {
      EXPECT_NE(at, std::string::npos) << run.log;
      EXPECT_EQ(run.log.find(too_long, at + 1), std::string::npos) << run.log;
    } else {
      EXPECT_EQ(at, std::string::npos) << run.log;
    }
  }
}

}  // namespace
}  // namespace tarnel::mcp
