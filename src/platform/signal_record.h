// What a fatal signal's handler may do with files and the stack: only
// async-signal-safe calls on what was opened and sized while the program was
// well. The handler cannot allocate (the fault may have happened inside the
// allocator, with its lock held) nor take a lock, so the record it leaves is
// raw (numbers, module offsets, the log's last bytes) and made into a report
// at the next start.
//
// The record file is prepared as an unnamed file in its folder (O_TMPFILE),
// 0600 whatever the umask, and takes its name as the handler starts it, so
// that what the handler writes shows up as it is written: a handler stuck
// later (in the unwinder, on a lock the fault left held) until the deadline
// ends the process still leaves the lines written before, and the next start
// makes a report of what the record holds. On a file system without unnamed
// files the handler creates the named file itself, new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tarnel::platform {

// Opens the folder and the unnamed file for a record named `name` in
// `folder`, for the rest of the process; a second call replaces nothing and
// fails. The names are copied into storage of the module's own.
Result<void> prepare_signal_record(const std::filesystem::path& folder, std::string_view name);

// Async-signal-safe from here to `end_signal_record`. Starts the record and
// gives it its name, replacing an older record of that name: true when there
// is a file to write into (prepared, or made now by name).
bool begin_signal_record();
// Appends bytes, a decimal number, a hexadecimal number.
void signal_record_write(std::string_view bytes);
void signal_record_number(uint64_t value);
void signal_record_hex(uint64_t value);
// Appends the last `max_bytes` of the regular file `path` (a C string that
// outlives the call), after a "1\n" when bytes before them were left out and
// a "0\n" otherwise; nothing after the mark when the file cannot be read or
// is another user's.
void signal_record_file_tail(const char* path, uint64_t max_bytes);
// Syncs the record; where it could not be named as it started (no /proc to
// name the unnamed file through), copies it into a named one now. False when
// it has no name.
bool end_signal_record();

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

// The running program's build identity (the GNU build-id note its linker
// wrote), in hexadecimal; empty when it has none. A record's offsets name
// functions only in the build that wrote them.
std::string program_build_id();

// At the next start: the name of the function at `offset` in `module`, when
// this process has the same file loaded (the same program, the same
// libraries) and its dynamic symbols name it; empty otherwise. The name is
// the symbol's as linked (mangled for C++).
std::string module_symbol(std::string_view module, uint64_t offset);

// What a frame of this process can be named by: the file names of the
// modules loaded in it (the program's own executable too), and every name
// their dynamic symbol tables define (as linked, mangled for C++), which is
// all that dladdr, and so a backtrace, can give a frame. Read from the
// modules' files, each name handed to `visit` in turn and kept nowhere; a
// module that cannot be read gives its file name only.
std::vector<std::string> loaded_module_names();
void visit_loaded_symbols(const std::function<void(std::string_view)>& visit);

}  // namespace tarnel::platform
