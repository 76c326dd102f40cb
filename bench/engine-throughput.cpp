// Throughput and latency of the whole engine on real files: the engine is
// started as the desktop program starts it (worker, stabilizer, start-up
// pass, real watcher, real pipeline), files are copied into a watched
// folder, and the run ends when every job is finished.
//
//   engine-throughput DIR [--count N] [--data FOLDER]
//
// DIR holds sample files, copied in turn under distinct names. With --data
// the database and the watched folder live under FOLDER and stay, so a run
// killed halfway can be started again on the same FOLDER (--count 0 copies
// nothing and only waits for the work already there): its start-up recovery
// and catch-up must finish the work, and "lost" must stay 0. Prints one JSON
// line: files, seconds, filesPerSecond, latencyP50Ms, latencyP99Ms (from a
// copy's completion to its job's end), renamed, review, skipped, failed,
// lost (copied files that are neither in the folder nor where a job says).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/start.h"
#include "folders.h"
#include "store/settings_store.h"
#include "store/store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tarnel;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "engine-throughput: %s\n", message.c_str());
  std::exit(2);
}

// A folder for a temporary run where a user could keep documents: the
// program refuses to file into system folders such as /tmp or /root.
fs::path make_temporary_base() {
  const fs::path base = bench::documents_root();
  fs::create_directories(base);
  fs::path made = bench::new_folder(base, "tarnel-bench");
  if (made.empty()) fail("cannot create a temporary folder under " + base.string());
  return made;
}

void exec(store::Store& store, const std::string& sql) {
  auto lock = store.lock();
  auto r = lock->exec(sql);
  if (!r.ok()) fail(r.error().display());
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += (c == '\'') ? std::string("''") : std::string(1, c);
  return out + "'";
}

struct JobRow {
  std::string original;
  std::string current;
  std::string status;
};

std::vector<JobRow> all_jobs(store::Store& store) {
  auto lock = store.lock();
  auto stmt = std::move(lock->prepare("SELECT original_path, current_path, status FROM jobs")).value();
  std::vector<JobRow> rows;
  while (*stmt.step()) {
    rows.push_back({*stmt.column_text(0), *stmt.column_text(1), *stmt.column_text(2)});
  }
  return rows;
}

// The paths recorded for the job that took `original`: where it is now and
// where its conversion put outputs and originals.
std::vector<std::string> recorded_paths(store::Store& store, const std::string& original) {
  auto lock = store.lock();
  auto stmt = std::move(lock->prepare("SELECT current_path FROM jobs WHERE original_path = ?1 UNION ALL "
                                      "SELECT c.path FROM conversion_files c JOIN jobs j ON j.id = c.job_id "
                                      "WHERE j.original_path = ?1"))
                  .value();
  (void)stmt.bind_all(original);
  std::vector<std::string> paths;
  while (*stmt.step()) paths.push_back(*stmt.column_text(0));
  return paths;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: engine-throughput DIR [--count N] [--data FOLDER]");
  fs::path samples_dir = argv[1];
  long count = 100;
  std::optional<fs::path> data_arg;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--count" && i + 1 < argc) {
      count = std::stol(argv[++i]);
    } else if (arg == "--data" && i + 1 < argc) {
      data_arg = fs::absolute(argv[++i]);
    } else {
      fail("unknown argument " + arg);
    }
  }
  if (count < 0) fail("--count must not be negative");

  std::vector<fs::path> samples;
  for (const auto& entry : fs::directory_iterator(samples_dir)) {
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
      samples.push_back(entry.path());
  }
  std::sort(samples.begin(), samples.end());
  if (samples.empty() && count > 0) fail("no sample files in " + samples_dir.string());

  fs::path base = data_arg ? *data_arg : make_temporary_base();
  fs::path data = base / "data";
  fs::path watched = base / "watched";
  fs::path manifest = base / "copied.txt";  // every copy ever made into `watched`, for the "lost" count
  fs::create_directories(data);
  fs::create_directories(watched);

  auto opened = store::open_store(data / "tarnel.db");
  if (!opened.ok()) fail(opened.error().display());
  auto store = *opened;
  auto saved = store::modify_settings(*store, [](store::Settings& s) -> Result<void> {
    s.monitoring_paused = false;
    return {};
  });
  if (!saved.ok()) fail(saved.error().display());
  exec(*store, "INSERT OR IGNORE INTO watched_folders (path) VALUES (" + quoted(watched.string()) + ")");

  // The job's end, as the worker sees it: right after the pipeline returns.
  std::mutex mutex;
  std::map<fs::path, Clock::time_point> finished;
  auto process = [&](store::Store& s, const store::Settings& settings,
                     const engine::ProcessRequest& request) {
    auto result = engine::process_with_pipeline(s, settings, request);
    std::lock_guard lock(mutex);
    finished[request.path] = Clock::now();
    return result;
  };
  auto started = engine::start_engine_with(
      store, [] {}, process);
  if (!started.ok()) fail(started.error().display());
  auto eng = *started;

  // Copies only once the watcher runs, or the files would wait for a scan.
  auto wait_deadline = Clock::now() + std::chrono::seconds(60);
  while (engine::engine_status_snapshot(*eng).watched_folders == 0 && Clock::now() < wait_deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (engine::engine_status_snapshot(*eng).watched_folders == 0)
    fail("the watched folder is not being watched");

  auto run_start = Clock::now();
  std::map<fs::path, Clock::time_point> copied;
  {
    std::ofstream list(manifest, std::ios::app);
    size_t existing =
        static_cast<size_t>(std::distance(fs::directory_iterator(watched), fs::directory_iterator()));
    for (long i = 0; i < count; ++i) {
      const fs::path& sample = samples[static_cast<size_t>(i) % samples.size()];
      fs::path target =
          watched / fmt::format("{:06}-{}", existing + static_cast<size_t>(i), sample.filename().string());
      list << target.string() << '\n' << std::flush;
      std::error_code ec;
      if (!fs::copy_file(sample, target, fs::copy_options::none, ec))
        fail("copy to " + target.string() + ": " + ec.message());
      copied[target] = Clock::now();
    }
  }

  // Done when every copy has a finished job and nothing is in flight: no
  // job processing or renaming, nothing pending, nothing queued, for 2 s.
  auto deadline = Clock::now() + std::chrono::seconds(120 + 2 * count);
  Clock::time_point quiet_since = Clock::now();
  bool quiet = false;
  while (Clock::now() < deadline) {
    std::set<std::string> done;
    bool busy = false;
    for (const auto& job : all_jobs(*store)) {
      if (job.status == "processing" || job.status == "renaming")
        busy = true;
      else
        done.insert(job.original);
    }
    bool all_copies_done = std::all_of(copied.begin(), copied.end(),
                                       [&](const auto& c) { return done.count(c.first.string()) > 0; });
    auto status = engine::engine_status_snapshot(*eng);
    bool idle = !busy && all_copies_done && status.pending_files == 0 && eng->job_sender->size() == 0;
    if (!idle) {
      quiet = false;
    } else if (!quiet) {
      quiet = true;
      quiet_since = Clock::now();
    } else if (Clock::now() - quiet_since >= std::chrono::seconds(2)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  double seconds = std::chrono::duration<double>(quiet_since - run_start).count();

  std::vector<double> latencies;
  {
    std::lock_guard lock(mutex);
    for (const auto& [path, at] : copied) {
      auto it = finished.find(path);
      if (it != finished.end())
        latencies.push_back(std::chrono::duration<double, std::milli>(it->second - at).count());
    }
  }

  std::map<std::string, int64_t> statuses;
  for (const auto& job : all_jobs(*store)) statuses[job.status] += 1;
  int64_t lost = 0;
  std::ifstream list(manifest);
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || fs::exists(line)) continue;
    auto paths = recorded_paths(*store, line);
    if (std::none_of(paths.begin(), paths.end(), [](const std::string& p) { return fs::exists(p); }))
      lost += 1;
  }

  nlohmann::ordered_json out;
  out["files"] = count;
  out["seconds"] = seconds;
  out["filesPerSecond"] = seconds > 0 ? static_cast<double>(count) / seconds : 0.0;
  out["latencyP50Ms"] = percentile(latencies, 0.5);
  out["latencyP99Ms"] = percentile(latencies, 0.99);
  out["renamed"] = statuses["renamed"];
  out["review"] = statuses["review"];
  out["skipped"] = statuses["skipped"];
  out["failed"] = statuses["failed"];
  out["lost"] = lost;
  std::printf("%s\n", out.dump().c_str());
  std::fflush(stdout);

  if (!data_arg) {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  // The engine's threads are never joined; the process ends them.
  std::_Exit(lost == 0 ? 0 : 1);
}
