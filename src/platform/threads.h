// Names for the program's own threads. Logs, crash reports and diagnostics
// use the full name ("tarnel-stabilizer"); the kernel keeps at most 15 bytes
// of a thread's name, so only the name the operating system shows (ps, top,
// a debugger) is shortened.
#pragma once

#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/fatal_signal.h"

namespace tarnel::platform {

// Names the calling thread: the full name for current_thread_name(), the
// first 15 bytes of it (never cutting a UTF-8 sequence) for the system.
void set_current_thread_name(std::string_view name);

// The full name given to the calling thread, or "" when it was never named.
const std::string& current_thread_name();

// Starts a thread of the program's running `body`, with the alternate stack
// its fatal-signal handler needs should the thread's own stack overflow
// (`ThreadSignalStack`). Every thread the program starts is started here;
// throws std::system_error as std::thread does.
template <class F>
std::thread start_program_thread(F body) {
  return std::thread([body = std::move(body)]() mutable {
    ThreadSignalStack stack;
    body();
  });
}

// The name as the system keeps it: at most 15 bytes, cut at a character
// boundary.
std::string os_thread_name(std::string_view name);

}  // namespace tarnel::platform
