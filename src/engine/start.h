// The engine start: builds the Engine and its long-lived threads,
// "tarnel-worker", "tarnel-stabilizer", "tarnel-startup" and
// "tarnel-recovery". The desktop
// program's set-up calls it once, after the database is open and before any
// window or tray exists, and keeps the Engine in its application state.
#pragma once

#include <functional>
#include <memory>

#include "common/result.h"
#include "engine/engine.h"

namespace tarnel::engine {

// Starts an engine whose worker hands files to `process`. The threads are
// never joined: the worker ends when the job channel closes, the stabilizer
// when the Engine is gone, the start-up thread after its one pass, the
// recovery thread when the Engine is gone. A thread that cannot be created
// fails with "spawn worker", "spawn stabilizer", "spawn startup" or "spawn
// recovery".
Result<std::shared_ptr<Engine>> start_engine_with(std::shared_ptr<store::Store> store,
                                                  std::function<void()> on_change, ProcessFile process);

// The desktop program's engine: its worker hands files to the pipeline's
// process_file. The analysis patterns are compiled first, and a fourth,
// short-lived thread, "tarnel-warmup", warms a reader meanwhile.
Result<std::shared_ptr<Engine>> start_engine(std::shared_ptr<store::Store> store,
                                             std::function<void()> on_change);

// process_file as the worker calls it.
Result<void> process_with_pipeline(store::Store& store, const store::Settings& settings,
                                   const ProcessRequest& request);

}  // namespace tarnel::engine
