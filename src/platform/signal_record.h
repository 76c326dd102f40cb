// What a fatal signal's handler may do with files and the stack: only
// async-signal-safe calls on what was opened and sized while the program was
// well. The handler cannot allocate (the fault may have happened inside the
// allocator, with its lock held) nor take a lock, so the record it leaves is
// raw (numbers, module offsets, the log's last bytes) and made into a report
// at the next start.
//
// The record file is prepared as an unnamed file in its folder (O_TMPFILE),
// 0600 whatever the umask, and takes its name only when the handler has
// written and synced it: a record cut short by the deadline never shows up
// half written, and no temporary is ever left. On a file system without
// unnamed files the handler creates the named file itself, new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarnel::platform {

// Opens the folder and the unnamed file for a record named `name` in
// `folder`, for the rest of the process; a second call replaces nothing and
// fails. The names are copied into storage of the module's own.
Result<void> prepare_signal_record(const std::filesystem::path& folder, std::string_view name);

// Async-signal-safe from here to `publish_signal_record`. Starts the record:
// true when there is a file to write into (prepared, or made now by name).
bool begin_signal_record();
// Appends bytes, a decimal number, a hexadecimal number.
void signal_record_write(std::string_view bytes);
void signal_record_number(uint64_t value);
void signal_record_hex(uint64_t value);
// Appends the last `max_bytes` of the regular file `path` (a C string that
// outlives the call), after a "1\n" when bytes before them were left out and
// a "0\n" otherwise; nothing after the mark when the file cannot be read.
void signal_record_file_tail(const char* path, uint64_t max_bytes);
// Syncs the record and gives it its name, replacing an older record of that
// name; false when it could not.
bool publish_signal_record();

// The time now, as seconds and nanoseconds since 1970 (async-signal-safe).
void signal_time_now(int64_t& seconds, int64_t& nanoseconds);

// The return addresses of the calling thread's stack, innermost first, at
// most `max`. The unwinder is loaded by `prepare_signal_stack`, beforehand;
// after that the capture allocates nothing and takes no lock.
void prepare_signal_stack();
int signal_stack(void** frames, int max);

// Which loaded file holds `address`, and where in it (async-signal-safe,
// lock-free): the file's path (the program's own for the main executable)
// and the offset from where it was loaded. False when no file holds it.
bool signal_frame_module(const void* address, const char*& path, uint64_t& offset);

// At the next start: the name of the function at `offset` in `module`, when
// this process has the same file loaded (the same program, the same
// libraries) and its dynamic symbols name it; empty otherwise. The name is
// the symbol's as linked (mangled for C++).
std::string module_symbol(std::string_view module, uint64_t offset);

}  // namespace tarnel::platform
