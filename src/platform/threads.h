// Names for the program's own threads. Logs, crash reports and diagnostics
// use the full name ("tarnel-stabilizer"); the kernel keeps at most 15 bytes
// of a thread's name, so only the name the operating system shows (ps, top,
// a debugger) is shortened.
#pragma once

#include <string>
#include <string_view>

namespace tarnel::platform {

// Names the calling thread: the full name for current_thread_name(), the
// first 15 bytes of it (never cutting a UTF-8 sequence) for the system.
void set_current_thread_name(std::string_view name);

// The full name given to the calling thread, or "" when it was never named.
const std::string& current_thread_name();

// The name as the system keeps it: at most 15 bytes, cut at a character
// boundary.
std::string os_thread_name(std::string_view name);

}  // namespace tarnel::platform
