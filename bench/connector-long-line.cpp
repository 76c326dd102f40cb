// connector-long-line: the real `tarnel --mcp` fed one line far longer than
// any message. Prints the connector's peak resident memory (VmHWM) after
// lines of 8 MiB to 1 GiB, each followed by a ping that must be answered,
// after a line of 512 MiB that never ends (measured once it is all written,
// before the input ends), and after the largest message it reads, a search
// whose query fills the cap. Target: the peak stays within a few MiB of the
// idle connector's, whatever the line's length.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "mcp/message_loop.h"
#include "store/settings_store.h"
#include "store/store.h"

#include "mcp_client.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using tarnel::bench::McpClient;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "connector-long-line: %s\n", why.c_str());
  std::exit(1);
}

void send_filler(McpClient& c, size_t bytes) {
  const std::string chunk(size_t{1} << 20, 'x');
  for (size_t sent = 0; sent < bytes; sent += chunk.size())
    c.send_raw(std::string_view(chunk).substr(0, std::min(chunk.size(), bytes - sent)));
}

void expect_pong(McpClient& c) {
  Json answer = c.call("ping", Json::object());
  if (!answer.contains("result")) fail("the ping after the line was not answered: " + answer.dump());
}

}  // namespace

int main() {
  const fs::path self = fs::canonical("/proc/self/exe");
  const std::string tarnel = (self.parent_path().parent_path() / "tarnel").string();
  if (!fs::exists(tarnel)) fail("no tarnel next to the bench folder: " + tarnel);
  char tmpl[] = "/tmp/tarnel-long-line-XXXXXX";
  if (!mkdtemp(tmpl)) fail("mkdtemp failed");
  const fs::path dir = tmpl;
  {
    auto store = std::move(tarnel::store::open_store(dir / "tarnel.db")).value();
    auto settings = std::move(tarnel::store::load_settings(*store)).value();
    settings.assistant.enabled = true;
    if (!tarnel::store::save_settings(*store, settings).ok()) fail("cannot turn the connector on");
  }
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);

  {
    McpClient c(tarnel, dir);
    c.initialize("bench");
    expect_pong(c);
    const long idle = c.peak_rss_kb();
    std::printf("idle connector: peak %.1f MB\n", idle / 1024.0);
    for (size_t mib : {8, 64, 256, 1024}) {
      send_filler(c, mib << 20);
      c.send_raw("\n");
      expect_pong(c);
      std::printf("after a %5zu MiB line and a ping: peak %.1f MB\n", mib, c.peak_rss_kb() / 1024.0);
    }
    // The largest message it reads: one search whose query fills the cap.
    const std::string head =
        R"({"jsonrpc":"2.0","id":"big","method":"tools/call","params":{"name":"search_files","arguments":{"query":")";
    const std::string tail = R"("}}})";
    std::string query;
    while (query.size() + head.size() + tail.size() + 5 < tarnel::mcp::kMaxMessageBytes) query += "word ";
    c.send_raw(head + query + tail + "\n");
    std::string answer;
    while ((answer = c.next_line()).find("\"big\"") == std::string::npos)
      if (answer.empty()) fail("the connector ended");
    std::printf("after a search with a %.1f MiB query: peak %.1f MB\n", query.size() / 1048576.0,
                c.peak_rss_kb() / 1024.0);
  }
  {
    McpClient c(tarnel, dir);
    c.initialize("bench");
    send_filler(c, size_t{512} << 20);  // written: all but the pipe's buffer was read
    std::printf("during a 512 MiB line without a line end: peak %.1f MB\n", c.peak_rss_kb() / 1024.0);
    c.close_input();
    const std::string last = c.next_line();
    if (last.find("-32600") == std::string::npos) fail("the line was not answered: " + last);
  }
  fs::remove_all(dir);
  return 0;
}
