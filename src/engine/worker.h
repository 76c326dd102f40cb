// The worker: the one consumer of the job channel. It takes one FileJob at a
// time, checks the file is still there, creates the job row for a new file
// or resets the row of a job processed again, loads the settings afresh and
// hands the file to the pipeline. Whatever happens to one file, a panic or
// an exhausted allocation included, it goes on with the next message.
#pragma once

#include <memory>

#include "engine/engine.h"

namespace tarnel::engine {

// The body of "tarnel-worker": polls the channel every 250 ms and returns
// when it is closed.
void run_worker_thread(std::shared_ptr<JobChannel> receiver, std::shared_ptr<Engine> engine);

// Everything the worker does for one message, callbacks and logs included.
void handle_file_job(Engine& engine, const FileJob& job);

}  // namespace tarnel::engine
