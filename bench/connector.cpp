// connector: the real `tarnel --mcp` over stdio on a history of 100,000
// jobs. Prints the time from the process start to the answer of
// `initialize` (target: at most 50 ms), the time of a `search_files` call
// that reads the newest jobs (target: at most 100 ms), both as the median of
// a few connectors, and the resident memory of an idle connector (VmRSS,
// target: at most 30 MB).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/settings_store.h"
#include "store/store.h"

#include "mcp_client.h"
#include "timing.h"

namespace {

using tarnel::bench::median;
using tarnel::bench::ms;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "connector: %s\n", why.c_str());
  std::exit(1);
}

void fill_history(const fs::path& db, int jobs) {
  auto store = std::move(tarnel::store::open_store(db)).value();
  {
    auto lock = store->lock();
    (void)lock->exec("BEGIN");
    auto job =
        std::move(lock->prepare("INSERT INTO jobs (file_id, original_path, current_path, status, details) "
                                "VALUES (?1, ?2, ?3, ?4, ?5)"))
            .value();
    for (int i = 1; i <= jobs; ++i) {
      job.reset();
      const std::string details = "{\"fields\":{\"documentType\":\"Invoice\",\"vendor\":\"Vendor " +
                                  std::to_string(i % 97) + "\",\"amount\":\"" + std::to_string(i % 500) +
                                  ".50\"}}";
      (void)job.bind_all("id-" + std::to_string(i), "/home/u/Downloads/scan " + std::to_string(i) + ".pdf",
                         "/home/u/Documents/Invoices/2024-03-01 Vendor " + std::to_string(i % 97) +
                             " Invoice " + std::to_string(i) + ".pdf",
                         i % 3 ? "renamed" : "review", details);
      (void)job.run();
    }
    (void)lock->exec("COMMIT");
  }
  auto settings = std::move(tarnel::store::load_settings(*store)).value();
  settings.assistant.enabled = true;
  if (!tarnel::store::save_settings(*store, settings).ok()) fail("cannot turn the connector on");
}

// One connector program's readings over the rounds.
struct Readings {
  std::string program;
  std::vector<double> init, search, search_all;
  long rss = 0;
  size_t found = 0;
};

void one_round(Readings& r, const fs::path& dir) {
  tarnel::bench::McpClient c(r.program, dir);
  c.initialize("bench");
  r.init.push_back(ms(c.started, Clock::now()));
  // First the worst case, nothing matches: every one of the newest 5000
  // rows is read. Then a search that fills its answer early.
  auto a = Clock::now();
  Json answer = c.call("tools/call", {{"name", "search_files"}, {"arguments", {{"query", "no such words"}}}});
  r.search_all.push_back(ms(a, Clock::now()));
  if (!answer.contains("result") || answer["result"].value("isError", true))
    fail("search_files failed: " + answer.dump());
  a = Clock::now();
  answer = c.call("tools/call", {{"name", "search_files"}, {"arguments", {{"query", "vendor 42"}}}});
  r.search.push_back(ms(a, Clock::now()));
  r.found = answer["result"].dump().size();
  // Idle: after the calls, waiting for the next message.
  usleep(200'000);
  r.rss = std::max(r.rss, c.rss_kb());
}

}  // namespace

// Usage: connector [program ...]. Each program is started as "program
// --mcp" (the `tarnel` front beside the bench folder when none is given);
// with several, their rounds take turns, so that a busy machine weighs on
// each alike and two builds (a saved copy of today's connector and a new
// one) can be compared in one run.
int main(int argc, char** argv) {
  std::vector<Readings> programs;
  for (int i = 1; i < argc; ++i) programs.push_back({.program = argv[i]});
  if (programs.empty()) {
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string tarnel = (self.parent_path().parent_path() / "tarnel").string();
    if (!fs::exists(tarnel)) fail("no tarnel next to the bench folder: " + tarnel);
    programs.push_back({.program = tarnel});
  }
  for (const auto& r : programs)
    if (!fs::exists(r.program)) fail("no such program: " + r.program);
  char tmpl[] = "/tmp/tarnel-connector-XXXXXX";
  if (!mkdtemp(tmpl)) fail("mkdtemp failed");
  const fs::path dir = tmpl;
  constexpr int kJobs = 100'000;
  fill_history(dir / "tarnel.db", kJobs);

  for (int round = 0; round < 7; ++round)
    for (auto& r : programs) one_round(r, dir);
  for (const auto& r : programs)
    std::printf(
        "%s: %d jobs: initialize %.1f ms from process start, search_files %.1f ms (%zu bytes of answer), "
        "%.1f ms finding nothing, idle memory %.1f MB (targets 50 ms, 100 ms, 30 MB)\n",
        r.program.c_str(), kJobs, median(r.init), median(r.search), r.found, median(r.search_all),
        r.rss / 1024.0);
  fs::remove_all(dir);
  return 0;
}
