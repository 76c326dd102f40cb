// The stabilizer: decides when a pending file is complete. A file is
// released to the worker once three checks in a row, one settle delay apart,
// saw the same size and modification time, it is at least min_age old, no
// partial-download sibling exists and it opens for reading without another
// program writing to it. A file that stays in use is retried with a growing
// delay and given up after give_up_after; one that this user may not read
// is not waited for. The same thread stamps the watched
// folders' last activity every heartbeat_every, which the start-up catch-up
// relies on.
#pragma once

#include <memory>

#include "engine/engine.h"

namespace tarnel::engine {

// The body of "tarnel-stabilizer": passes every 250 ms (or one settle delay
// when shorter) until the engine no longer exists. Holds only a weak
// reference between passes.
void run_stabilizer_thread(std::weak_ptr<Engine> engine);

// One pass over the entries due at `now`: checks them and releases,
// reschedules or drops each. A file that cannot be opened for lack of
// permission is released at once, as a finished one is: it is not in use.
void stabilize_due_files(Engine& engine, Clock::time_point now);

// Puts a new file whose job could not be made (the database refused it for
// a while: its disk full, a lock held too long) back into the pending table,
// first looked at again after the same growing delay as a file in use, and
// checked as any pending file from there; it is never given up. Called by
// the worker; takes the pending lock.
void hold_back_new_file(Engine& engine, const FileJob& job);

}  // namespace tarnel::engine
