// The store's hot reads on a large history: the known-file test the engine
// runs for every file it notices, and the page's newest-jobs list. Both must
// stay index lookups (jobs(file_id), the NOCASE path indexes, the primary
// key), so their time should not grow with the number of jobs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "store/job_queries.h"
#include "store/store.h"

namespace {

using namespace tarnel::store;

// A throwaway database filled with `jobs` rows. Each benchmark builds one before its timed loop,
// so the filling is not measured.
struct History {
  std::filesystem::path dir;
  std::shared_ptr<Store> store;

  explicit History(int jobs) {
    std::string templ = (std::filesystem::temp_directory_path() / "tarnel-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside `templ` itself, so the string must be writable and holds the
    // real folder name afterwards.
    if (!mkdtemp(templ.data())) abort();
    dir = templ;
    store = std::move(open_store(dir / "tarnel.db")).value();
    // The inserts share one transaction, so SQLite commits once rather than once per row.
    auto lock = store->lock();
    (void)lock->exec("BEGIN");
    auto job =
        std::move(lock->prepare("INSERT INTO jobs (file_id, original_path, current_path, status, details) "
                                "VALUES (?1, ?2, ?2, ?3, '{\"fields\":{}}')"))
            .value();
    auto conv = std::move(lock->prepare("INSERT INTO conversion_files (job_id, role, path, file_id) "
                                        "VALUES (?1, 'output', ?2, ?3)"))
                    .value();
    for (int i = 1; i <= jobs; ++i) {
      // SQLite refuses new bindings on a statement that has been stepped until it is reset.
      job.reset();
      (void)job.bind_all("id-" + std::to_string(i), "/home/u/Docs/File " + std::to_string(i) + ".pdf",
                         i % 3 ? "renamed" : "skipped");
      (void)job.run();
      // Every tenth job also gets an output file: 1000 jobs give 100 conversion rows.
      if (i % 10 == 0) {
        conv.reset();
        (void)conv.bind_all(i, "/home/u/Docs/File " + std::to_string(i) + ".docx", "cv-" + std::to_string(i));
        (void)conv.run();
      }
    }
    (void)lock->exec("COMMIT");
  }
  ~History() {
    // Drops this reference to the store before its folder is deleted; members would otherwise be
    // destroyed only after this body.
    store.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_IsKnownFileWithIdentity(benchmark::State& state) {
  History h(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    ++i;
    // The ids cycle through existing rows: with 1000 jobs, i = 999 asks for id-1000 and i = 1000
    // for id-1. No row has this path, so only the identity can match.
    auto known =
        is_known_file(*h.store, {"id-" + std::to_string(i % state.range(0) + 1)}, "/home/u/Docs/new.pdf");
    benchmark::DoNotOptimize(known);
  }
}
BENCHMARK(BM_IsKnownFileWithIdentity)->Arg(1000)->Arg(50000);

void BM_IsKnownFileByPath(benchmark::State& state) {
  History h(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    ++i;
    // No identity is given, and the path differs from the stored one in case alone.
    auto known =
        is_known_file(*h.store, {}, "/HOME/u/docs/file " + std::to_string(i % state.range(0) + 1) + ".PDF");
    benchmark::DoNotOptimize(known);
  }
}
BENCHMARK(BM_IsKnownFileByPath)->Arg(1000)->Arg(50000);

void BM_QueryNewestJobs(benchmark::State& state) {
  History h(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The limit stays 200 at both history sizes, so the rows asked for do not grow with the table.
    auto jobs = query_jobs(*h.store, std::nullopt, 200);
    benchmark::DoNotOptimize(jobs);
  }
}
BENCHMARK(BM_QueryNewestJobs)->Arg(1000)->Arg(50000);

}  // namespace

BENCHMARK_MAIN();
