// The history export of a large database, which runs on the window's thread
// while the page waits: 100,000 jobs read, written as CSV in memory and
// saved to a file on disk. Prints the seconds and the bytes written; the
// aim is under 2 s.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "commands/exports.h"
#include "engine/engine.h"
#include "store/store.h"

namespace {

using namespace tarnel;

class QuietHost : public commands::CommandHost {
 public:
  void emit(std::string_view, std::string_view) override {}
  void refresh_tray() override {}
};

constexpr int kJobs = 100'000;

}  // namespace

int main() {
  std::string templ = (std::filesystem::temp_directory_path() / "tarnel-bench-XXXXXX").string();
  if (!mkdtemp(templ.data())) return 1;
  const std::filesystem::path dir = templ;
  auto opened = store::open_store(dir / "tarnel.db");
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().display().c_str());
    return 1;
  }
  auto store = *opened;
  {
    // Rows shaped like those of renamed invoices: two paths, a reason, the
    // details with their fields.
    auto lock = store->lock();
    auto filled = lock->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kJobs) +
        ") INSERT INTO jobs (original_path, current_path, status, reason, doc_type, confidence, details, "
        "updated_at) SELECT '/home/user/Downloads/scan-' || i || '.pdf', "
        "'/home/user/Documents/Invoices/2024/ACME Corporation invoice ' || i || '.pdf', 'renamed', "
        "'Looks like Invoice (named in the heading); Amount 1,200.00 from \"Total\"', 'Invoice', 0.87, "
        "'{\"method\":\"rules\",\"fields\":{\"documentType\":\"Invoice\",\"vendor\":\"ACME Corporation\","
        "\"amount\":\"1,200.00\",\"currency\":\"EUR\",\"date\":{\"year\":2024,\"month\":3,\"day\":9}}}', "
        "'2026-01-02T03:04:05Z' FROM n");
    if (!filled) {
      std::fprintf(stderr, "%s\n", filled.error().display().c_str());
      return 1;
    }
  }
  QuietHost host;
  auto engine = std::make_shared<engine::Engine>(store, nullptr, nullptr);
  commands::CommandEnv env{"export_history", host,
                           std::make_shared<const commands::AppState>(commands::AppState{store, engine})};
  const std::filesystem::path target = dir / "tarnel-history.csv";

  // The read alone, to tell the database's share from the file's.
  const auto read_start = std::chrono::steady_clock::now();
  auto jobs = store::query_jobs(*store, std::nullopt, std::numeric_limits<int64_t>::max());
  const std::chrono::duration<double> read_took = std::chrono::steady_clock::now() - read_start;
  if (!jobs) return 1;
  jobs->clear();

  const auto start = std::chrono::steady_clock::now();
  auto written = commands::export_history(env, commands::PathArgs{target.string()});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().display().c_str());
    return 1;
  }
  std::printf("export_history: %s jobs, %.3f s, %ju bytes (reading the jobs alone: %.3f s)\n",
              written->c_str(), took.count(), static_cast<uintmax_t>(std::filesystem::file_size(target)),
              read_took.count());
  engine.reset();
  store.reset();
  std::filesystem::remove_all(dir);
  return 0;
}
