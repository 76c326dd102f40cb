// A pending crash file is read back at every start that finds one, and
// anyone who can write the data folder can leave one. Forged files of log
// lines made of digits (each digit a place where a number could end) are
// read back, or refused, in bounded time (target: median at most 50 ms
// for the largest file read, a larger one refused in microseconds), and
// so are frames that must be looked up among the process's symbols
// (target: median at most 300 ms with every C++ symbol demangled).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/report/report_crash.h"

namespace {

namespace fs = std::filesystem;

// A data folder holding a pending file of `lines` log lines, each the head
// of a record and as its message `digits` digits and a letter, which no
// format takes: every way of reading the digits as numbers is tried.
fs::path forged_folder(int lines, int digits, const std::string& frame = "") {
  static int made = 0;
  const fs::path folder = fs::temp_directory_path() /
                          ("pending-bench-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
  fs::create_directories(folder);
  nlohmann::json log = nlohmann::json::array();
  nlohmann::json frames = nlohmann::json::array();
  for (int i = 0; !frame.empty() && i < 20; ++i) frames.push_back(std::to_string(i) + ": " + frame);
  for (int i = 0; i < lines; ++i)
    log.push_back("[2026-01-31][09:05:00][tarnel_lib][INFO] " +
                  std::string(static_cast<size_t>(digits), '7') + "x");
  const nlohmann::json report = {{"kind", "crash"},
                                 {"version", "0.1.7"},
                                 {"os", "linux x86_64"},
                                 {"time", "2026-03-01T10:00:00+00:00"},
                                 {"message", "panic"},
                                 {"location", nullptr},
                                 {"frames", frames},
                                 {"log", log},
                                 {"app", nlohmann::json::array()}};
  std::ofstream(folder / tarnel::app::kPendingCrashFile) << report.dump();
  return folder;
}

void read_back(benchmark::State& state) {
  const fs::path folder = forged_folder(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  state.counters["bytes"] = static_cast<double>(fs::file_size(folder / tarnel::app::kPendingCrashFile));
  for (auto _ : state) {
    auto report = tarnel::app::read_pending_crash_report(folder);
    benchmark::DoNotOptimize(report);
  }
  fs::remove_all(folder);
}

// 120 lines of 8,100 digits: just under 1 MiB, read back; 200 of them
// (1.6 MB) and 64 MB of them, refused.
BENCHMARK(read_back)->Args({120, 8100})->Args({200, 8100})->Args({8000, 8100})->Unit(benchmark::kMillisecond);
// Lines below the matcher's 8 KiB: every one is matched against the formats.
BENCHMARK(read_back)->Args({40, 8000})->Args({40, 200})->Unit(benchmark::kMillisecond);

// Twenty frames, each looked up among the dynamic symbols of every module
// loaded: one that spells an identifier (only symbols holding it are
// demangled), and one that spells none (every C++ symbol is).
void read_back_frames(benchmark::State& state) {
  const fs::path folder =
      forged_folder(0, 0, state.range(0) == 0 ? "tarnel::Fluffy::cat(int)" : "operator delete(void*)");
  for (auto _ : state) {
    auto report = tarnel::app::read_pending_crash_report(folder);
    benchmark::DoNotOptimize(report);
  }
  fs::remove_all(folder);
}
BENCHMARK(read_back_frames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
