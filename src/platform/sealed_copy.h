// What a parser in another process is handed in place of a user's file: a
// copy in memory of what was opened, sealed, so that nothing done through
// the descriptor (a change of its bytes, mode or times, a lock, a lease)
// reaches the user's file or anyone who uses it.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "platform/file_read.h"

namespace tarnel::platform {

// Copies the bytes of `file` from its start (its shared offset left alone)
// into a new memory file, at most `limit` bytes, and seals it against every
// change of size or content. The copy is the file as it was at this moment.
// An Io error when the copy could not be made (the memory refused, a read
// error of the file).
Result<UniqueFd> sealed_copy(const UniqueFd& file, uint64_t limit);

}  // namespace tarnel::platform
