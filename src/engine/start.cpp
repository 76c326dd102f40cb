// The engine start and its three threads.
#include "engine/start.h"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "engine/stabilizer.h"
#include "engine/startup.h"
#include "engine/worker.h"
#include "extract/reader_client.h"
#include "pipeline/process_file.h"
#include "platform/os_error.h"
#include "platform/threads.h"
#include "rules/analyze.h"

namespace tarnel::engine {

namespace {

template <class F>
Result<void> spawn(std::string_view what, F body) {
  try {
    platform::start_program_thread(std::move(body)).detach();
    return {};
  } catch (const std::system_error& e) {
    return AppError::io(fmt::format("spawn {}: {}", what, platform::os_error_text(e.code().value())),
                        e.code().value());
  }
}

}  // namespace

Result<std::shared_ptr<Engine>> start_engine_with(std::shared_ptr<store::Store> store,
                                                  std::function<void()> on_change, ProcessFile process) {
  auto engine = std::make_shared<Engine>(std::move(store), std::move(on_change), std::move(process));
  TRY(spawn("worker", [receiver = engine->job_sender, engine] { run_worker_thread(receiver, engine); }));
  TRY(spawn("stabilizer", [weak = std::weak_ptr<Engine>(engine)] { run_stabilizer_thread(weak); }));
  TRY(spawn("startup", [engine] { run_startup_thread(engine); }));
  TRY(spawn("recovery", [weak = std::weak_ptr<Engine>(engine)] { run_recovery_thread(weak); }));
  return engine;
}

Result<void> process_with_pipeline(store::Store& store, const store::Settings& settings,
                                   const ProcessRequest& request) {
  pipeline::ExpectedIdentity expected{request.file_id, request.size, request.modified_ns};
  return pipeline::process_file(store, settings, request.job_id, request.path, expected, request.from_scan);
}

Result<std::shared_ptr<Engine>> start_engine(std::shared_ptr<store::Store> store,
                                             std::function<void()> on_change) {
  // The analysis patterns here, before the worker can take a file (a few
  // milliseconds, and nothing the process's exit could cut short), and a
  // warm reader in the background: a first document then pays no start-up.
  // Without the warm-up thread the first file pays it instead, so failing to
  // start it is no error.
  rules::prepare_analysis();
  TRY_ASSIGN(auto engine, start_engine_with(std::move(store), std::move(on_change), process_with_pipeline));
  (void)spawn("warm-up", [] {
    platform::set_current_thread_name("tarnel-warmup");
    extract::default_reader_pool().warm_up();
  });
  return engine;
}

}  // namespace tarnel::engine
