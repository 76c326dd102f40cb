// Shared libraries that only some runs need (the spreadsheet writer, the
// Markdown parser), opened by name on their first use instead of when the
// program starts: an assistant's session that converts nothing never loads
// them, nor what they depend on. A library once opened stays for the run.
#pragma once

#include "common/result.h"

namespace tarnel::platform {

// The function `name` of the library the dynamic linker knows as `soname`
// (libxlsxwriter.so.4), the library opened on the first call (found as the
// linker finds a needed library, all its symbols bound at once). Io "could
// not load {soname}: {reason}" when it cannot be opened or lacks `name`.
// Safe to call from any thread.
Result<void*> library_function(const char* soname, const char* name);

}  // namespace tarnel::platform
