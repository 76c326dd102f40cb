// The real connector (`tarnel --mcp`) as a benchmark drives it: a child
// process on a data folder, JSON-RPC lines over its standard input and
// output. Any failure ends the benchmark with its reason.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnel::bench {

class McpClient {
 public:
  using Json = nlohmann::json;

  McpClient(const std::string& tarnel, const std::filesystem::path& data_dir) {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) fail("pipe failed");
    started = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ < 0) fail("fork failed");
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      setenv("TARNEL_DATA_DIR", data_dir.c_str(), 1);
      execl(tarnel.c_str(), tarnel.c_str(), "--mcp", nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~McpClient() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  McpClient(const McpClient&) = delete;
  McpClient& operator=(const McpClient&) = delete;

  // The answer to one request.
  Json call(const std::string& method, const Json& params) {
    const int id = next_id_++;
    send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    std::string line;
    for (int c; (c = std::fgetc(from_)) != EOF;) {
      if (c != '\n') {
        line += char(c);
        continue;
      }
      Json answer = Json::parse(line, nullptr, false);
      line.clear();
      if (answer.is_object() && answer.contains("id") && answer["id"] == id) return answer;
    }
    fail("the connector ended");
  }

  // The opening handshake; the answer to `initialize`.
  Json initialize(const std::string& client_name) {
    Json hello = call("initialize", {{"protocolVersion", "2025-06-18"},
                                     {"capabilities", Json::object()},
                                     {"clientInfo", {{"name", client_name}, {"version", "1"}}}});
    if (!hello.contains("result")) fail("initialize failed: " + hello.dump());
    send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    return hello;
  }

  // The connector's resident memory in KiB (VmRSS), -1 when unknown.
  long rss_kb() const { return status_kb("VmRSS:"); }
  // The most resident memory it has held so far, in KiB (VmHWM).
  long peak_rss_kb() const { return status_kb("VmHWM:"); }

  // Bytes as they are, on the connector's standard input.
  void send_raw(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), to_) != bytes.size()) fail("write failed");
    std::fflush(to_);
  }
  // Ends the connector's input; it answers what it holds and ends.
  void close_input() {
    std::fclose(to_);
    to_ = nullptr;
  }
  // The next answer line as it came, empty at the end of the output.
  std::string next_line() {
    std::string line;
    for (int c; (c = std::fgetc(from_)) != EOF && c != '\n';) line += char(c);
    return line;
  }

  std::chrono::steady_clock::time_point started;  // just before the process was made

 private:
  [[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "connector client: %s\n", why.c_str());
    std::exit(2);
  }
  long status_kb(std::string_view key) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
    return -1;
  }
  void send(const Json& message) {
    std::fprintf(to_, "%s\n", message.dump().c_str());
    std::fflush(to_);
  }

  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  int next_id_ = 1;
};

}  // namespace tarnel::bench
