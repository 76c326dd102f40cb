// How long files wait behind a parser that is stuck: two workbooks whose
// reader never answers and six invoices behind them go through the engine's
// worker, which reads each file through the reader pool as the pipeline
// does (with the time a file's size allows). The reader is a stand-in built
// into this program: started with --stand-in, it answers "extract_text" at
// once, and never for a path that holds "stuck".
//
//   stuck-reader [--size BYTES]
//
// BYTES is the size of every file (20000 unless given). Prints one JSON
// line: the milliseconds from the first message to each file's end, in
// order of ending, with the file's outcome.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/worker.h"
#include "extract/extract.h"
#include "extract/reader_client.h"
#include "extract/reader_protocol.h"
#include "folders.h"
#include "platform/executable_path.h"
#include "store/folders.h"
#include "store/jobs.h"
#include "store/store.h"
#include "timing.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tarnel;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "stuck-reader: %s\n", message.c_str());
  std::exit(2);
}

int serve_as_stand_in() {
  using namespace extract;
  while (true) {
    auto frame = read_frame(3, Clock::time_point::max(), {.max_files = READER_MAX_FILES});
    if (std::holds_alternative<FrameError>(frame)) return 0;
    ReaderRequest request = request_from_frame(std::get<Frame>(std::move(frame)));
    if (!request.files.empty() && request.files[0].name.string().find("stuck") != std::string::npos)
      // Until the pool kills it: a wait the reader's filter allows (pause
      // is none of its calls).
      while (true) ::poll(nullptr, 0, -1);
    ReaderResponse response;
    if (request.op == "extract_text") response.payload = "Invoice";
    if (std::holds_alternative<FrameError>(
            write_frame(3, response_header(response), response.payload, Clock::time_point::max())))
      return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t size = 20000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--stand-in") return serve_as_stand_in();
    if (arg == "--size" && i + 1 < argc)
      size = std::stoull(argv[++i]);
    else
      fail("usage: stuck-reader [--size BYTES]");
  }
  auto self = platform::running_executable_path();
  if (!self) fail("cannot find this program");
  const fs::path base = bench::new_folder(bench::documents_root(), "tarnel-bench");
  if (base.empty()) fail("cannot create a temporary folder");
  const fs::path docs = base / "docs";
  fs::create_directories(docs);
  auto store = store::open_store(base / "tarnel.db");
  if (!store.ok()) fail(store.error().display());

  extract::ReaderPool pool({.argv = {self->string(), "--stand-in"}, .fork = false});
  std::mutex mutex;
  nlohmann::ordered_json ends = nlohmann::ordered_json::array();
  const auto start = Clock::now();
  auto engine = std::make_shared<engine::Engine>(
      *store, [] {},
      [&](store::Store& s, const store::Settings&, const engine::ProcessRequest& r) -> Result<void> {
        auto read = extract::extract_text(r.path, extract::FileKind::Spreadsheet, r.size, pool);
        const auto* failure = std::get_if<extract::ExtractFailure>(&read);
        {
          std::lock_guard lock(mutex);
          ends.push_back({{"file", r.path.filename().string()},
                          {"ms", static_cast<int64_t>(bench::ms(start, Clock::now()))},
                          {"outcome", failure ? failure->message : "read"}});
        }
        return store::set_job_status(s, r.job_id, store::JobStatus::Skipped, std::string("bench"));
      });
  auto folder = store::insert_watched_folder(**store, docs.string());
  if (!folder) fail(folder.error().display());
  // Watched as far as the worker asks; no watcher is needed for messages
  // sent by hand.
  engine->watch.watched.push_back({*folder, docs});

  std::vector<std::string> names = {"stuck-1.xls", "stuck-2.xls"};
  for (int i = 1; i <= 6; ++i) names.push_back("invoice-" + std::to_string(i) + ".pdf");
  for (const auto& name : names) std::ofstream(docs / name) << std::string(size, 'x');
  std::thread worker(engine::run_worker_thread, engine->job_sender, engine);
  for (const auto& name : names) {
    engine::FileJob job;
    job.folder_id = *folder;
    job.path = docs / name;
    if (!engine->job_sender->send(job)) fail("the job channel refused a file");
  }
  while (true) {
    {
      std::lock_guard lock(mutex);
      if (ends.size() == names.size()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  engine->job_sender->close();
  worker.join();
  std::printf("%s\n", nlohmann::ordered_json{{"size", size}, {"ends", ends}}.dump().c_str());
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
