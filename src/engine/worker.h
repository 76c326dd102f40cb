// The worker: the one consumer of the job channel. It takes one FileJob at a
// time, checks the file is still there, creates the job row for a new file
// or resets the row of a job processed again, loads the settings afresh and
// hands the file to the pipeline. Whatever happens to one file, a panic or
// an exhausted allocation included, it goes on with the next message. A new
// file whose job the database refuses for now (its disk full, a lock held
// too long) goes back to the pending table (hold_back_new_file) rather than
// being dropped.
//
// One file at a time, except while a file waits for its reader: once a
// file's reader has been at it for kReaderPatience, the worker takes the
// next message, and so on up to kFilesAtOnce files. Everything but the wait
// for a reader still runs one file at a time (the files take turns on one
// lock), so a file that takes its reader long holds nobody behind it.
#pragma once

#include <chrono>
#include <memory>

#include "engine/engine.h"

namespace tarnel::engine {

inline constexpr std::chrono::seconds kReaderPatience{2};
inline constexpr size_t kFilesAtOnce = 3;

// The body of "tarnel-worker": polls the channel every 250 ms and returns
// when it is closed and the files it took are done. Each file runs on a
// thread of its own, also named "tarnel-worker".
void run_worker_thread(std::shared_ptr<JobChannel> receiver, std::shared_ptr<Engine> engine);

// Everything the worker does for one message, callbacks and logs included.
void handle_file_job(Engine& engine, const FileJob& job);

}  // namespace tarnel::engine
