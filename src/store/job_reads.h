// The reading of a job's file, so that a file whose reading ended the
// program (the kernel killed it for its memory, a crash) is not read again
// at every start. A job's row here says that its file is being read, by
// which actor, and how many times a reading of it ended with the actor. The
// row goes when the job leaves "processing" (a trigger), so a job the user
// retries starts afresh.
#pragma once

#include <cstdint>
#include <optional>

#include "common/result.h"
#include "store/store.h"

namespace tarnel::store {

// The file of job `id` is handed to its readers now, by this store's actor.
Result<void> begin_job_read(Store& store, int64_t id);
// Its readers have answered (whatever they answered).
Result<void> end_job_read(Store& store, int64_t id);

// For the recovery: when a reading of job `id` was under way and the actor
// that began it has ended, counts that end and says how many there have
// been; nothing when no reading was cut off so.
Result<std::optional<int64_t>> count_ended_read(Store& store, int64_t id);

}  // namespace tarnel::store
