// The start-up pass: brings the database and the folders back into a
// consistent state after the previous run ended at an arbitrary moment, then
// starts watching. Jobs left "processing" or "renaming" are finished,
// failed or sent to the worker again; every move a job recorded as in
// flight (a rename, a conversion's original, an undo) is settled the same
// way, and an undo cut off is finished or taken back; temporary files of an
// interrupted conversion are deleted; files that arrived in watched folders
// while the program was closed are noted as pending.
#pragma once

#include <memory>

#include "engine/engine.h"

namespace tarnel::engine {

// The body of "tarnel-startup": recovery, catch-up, reconfigure_watcher.
void run_startup_thread(std::shared_ptr<Engine> engine);

// Phase 1. Every write to a job applies only while the job still has the
// status this phase read, so what another actor wrote meanwhile stays; a job
// whose stored path is not valid UTF-8 is left as it is, with a log line.
// On a store failure the messages collected so far are discarded and
// "recovery failed: {}" is logged; repairs already made stay. Only jobs no
// live actor holds are touched (Store::hold_job): those of a run or a
// connector that ended, and those an actor of this run let go of with the
// job still in progress. A job sent to the worker again is held until the
// worker has it. Passes run one at a time.
void recover_interrupted_jobs(Engine& engine);

// The body of "tarnel-recovery": the same pass during the run, whenever it
// is needed: at once when a job was left for it (Engine::recovery_due), and
// every heartbeat_every for actors of other processes that ended. Holds
// only a weak reference between rounds and ends with the Engine.
void run_recovery_thread(std::weak_ptr<Engine> engine);

// Phase 2: for each enabled, available folder with a recorded last activity,
// notes the files changed since catch_up_margin before it. Skipped while
// monitoring is paused.
void catch_up_folders(Engine& engine);

}  // namespace tarnel::engine
