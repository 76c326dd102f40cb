// The page's most frequent commands on a large history: list_jobs in both
// forms (the dashboard and activity lists, the review list) and get_status,
// which the page polls every 2 seconds while files settle. 100,000 jobs,
// some of them converted on request and none automatically, so the last
// automatic conversion's sub-query finds nothing and walks the whole table:
// the worst case for the status poll. Each should answer in well under
// 50 ms. Also the history export of the same jobs to a file on disk, which
// runs on the window's thread while the page waits: the aim is under 2 s;
// the bytes written are reported beside the time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "commands/dispatch.h"
#include "engine/engine.h"
#include "store/store.h"

namespace {

using namespace tarnel;

class QuietHost : public commands::CommandHost {
 public:
  void emit(std::string_view, std::string_view) override {}
  void refresh_tray() override {}
};

struct History {
  std::filesystem::path dir;
  std::shared_ptr<store::Store> store;
  std::shared_ptr<engine::Engine> engine;
  QuietHost host;
  std::unique_ptr<commands::Commands> commands;

  explicit History(int jobs) {
    std::string templ = (std::filesystem::temp_directory_path() / "tarnel-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) abort();
    dir = templ;
    store = std::move(store::open_store(dir / "tarnel.db")).value();
    {
      auto lock = store->lock();
      (void)lock->exec("BEGIN");
      auto job =
          std::move(lock->prepare("INSERT INTO jobs (id, file_id, original_path, current_path, "
                                  "proposed_name, status, reason, file_kind, doc_type, confidence, "
                                  "details, convert_format) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'Renamed.', "
                                  "'pdf', 'Invoice', 0.82, ?7, ?8)"))
              .value();
      auto conv =
          std::move(lock->prepare("INSERT INTO conversion_files (job_id, role, path) VALUES (?1, ?2, ?3)"))
              .value();
      const std::string rules =
          R"({"fields":{"documentType":"Invoice","typeKey":"invoice","date":{"year":2024,"month":3,"day":1},)"
          R"("vendor":"Acme Supplies","documentNumber":"INV-20931","amount":"1250.00","currency":"USD"},)"
          R"("method":"rules","reasons":["Found the vendor","Found an invoice number"],"concerns":[]})";
      const std::string on_request = R"({"method":"convert","target":"pdf"})";
      for (int i = 1; i <= jobs; ++i) {
        const bool converted = i % 20 == 0;  // converted on request
        const std::string n = std::to_string(i);
        const char* status = i % 7 == 0 ? "review" : (i % 11 == 0 ? "skipped" : "renamed");
        job.reset();
        (void)job.bind_all(
            i, "id-" + n, "/home/u/Downloads/scan " + n + ".png",
            "/home/u/Documents/Acme/2024-03-01_Acme_Invoice_" + n + (converted ? ".pdf" : ".png"),
            "2024-03-01_Acme_Invoice_" + n + ".pdf", status, converted ? on_request : rules,
            converted ? std::optional<std::string>("pdf") : std::nullopt);
        (void)job.run();
        if (converted) {
          conv.reset();
          (void)conv.bind_all(i, "original", "/home/u/Documents/Acme/Originals/scan " + n + ".png");
          (void)conv.run();
          conv.reset();
          (void)conv.bind_all(i, "output", "/home/u/Documents/Acme/2024-03-01_Acme_Invoice_" + n + ".pdf");
          (void)conv.run();
        }
      }
      (void)lock->exec("INSERT INTO watched_folders (path) VALUES ('/home/u/Downloads'), ('/home/u/Scans')");
      (void)lock->exec("COMMIT");
    }
    engine = std::make_shared<engine::Engine>(store, nullptr, nullptr);
    commands = std::make_unique<commands::Commands>(host);
    (void)commands->register_app_state({store, engine});
  }
  ~History() {
    commands.reset();
    engine.reset();
    store.reset();
    std::filesystem::remove_all(dir);
  }

  void call(const char* name, const char* args) {
    commands::Reply reply;
    const bool handled = commands::dispatch_command(
        *commands, {name, nlohmann::json::parse(args), [&](commands::Reply r) { reply = std::move(r); }});
    if (!handled || !reply.ok) abort();
    benchmark::DoNotOptimize(reply.json);
  }
};

History& history() {
  static History h(100'000);
  return h;
}

void BM_ListJobs(benchmark::State& state) {
  History& h = history();
  for (auto _ : state) h.call("list_jobs", R"({"reviewOnly":false})");
}
BENCHMARK(BM_ListJobs)->Unit(benchmark::kMillisecond);

void BM_ListReviewJobs(benchmark::State& state) {
  History& h = history();
  for (auto _ : state) h.call("list_jobs", R"({"reviewOnly":true})");
}
BENCHMARK(BM_ListReviewJobs)->Unit(benchmark::kMillisecond);

void BM_GetStatus(benchmark::State& state) {
  History& h = history();
  for (auto _ : state) h.call("get_status", "{}");
}
BENCHMARK(BM_GetStatus)->Unit(benchmark::kMillisecond);

void BM_ExportHistory(benchmark::State& state) {
  History& h = history();
  const std::filesystem::path target = h.dir / "tarnel-history.csv";
  const std::string args = nlohmann::json{{"path", target.string()}}.dump();
  for (auto _ : state) h.call("export_history", args.c_str());
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
}
BENCHMARK(BM_ExportHistory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
