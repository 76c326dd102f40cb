// Whether a file is ready to be taken: it opens for reading and no process
// has it open for writing. A scanner or a browser that is still writing a
// file keeps it open for writing; on Linux nothing stops us from reading it
// meanwhile, so a read lease is what tells a finished file from one in use.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnel::platform {

// Opens the file for reading and closes it again at once. Where the file
// system allows leases, it also asks for a read lease (released at once):
// the kernel refuses it with EAGAIN while any descriptor holds the file open
// for writing, which is reported as "the file is still open for writing by
// another program" (os error 11). Where leases are unavailable (another
// owner's file without CAP_LEASE, a file system without lease support,
// leases switched off), opening it is the whole test. Any other failure is
// the system's error of the open (a missing file, no permission, not a
// regular file).
Result<void> check_opens_for_reading(const std::filesystem::path& path);

}  // namespace tarnel::platform
