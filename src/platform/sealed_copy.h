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
// An Io error with the system's code when the copy could not be made: the
// memory refused (ENOMEM, ENOSPC), no descriptor left (EMFILE, ENFILE), the
// process's file-size limit met (EFBIG: the copy stops there, and the limit
// never ends the process with SIGXFSZ), a read error of the file.
Result<UniqueFd> sealed_copy(const UniqueFd& file, uint64_t limit);

// Whether `fd` is such a copy already: a memory file sealed against every
// change, which may be handed on as it is.
bool is_sealed_copy(int fd);

}  // namespace tarnel::platform
