// Crash capture: the hook that turns every panic into a crash report kept in
// "crash-pending.json" in the data folder until the user sends or discards
// it, and the reading and removal of that file.
//
// The hook is installed once by the desktop program's set-up step (never in
// the connector mode). From then on it runs
//   - where every Panic is raised (common/panic_hook.h), so a panic that is
//     caught later still leaves a report;
//   - for any other exception that reaches a catch-all boundary (the worker,
//     the command dispatcher, the command pool), located at the boundary;
//   - from the terminate handler, for an exception nobody caught;
//   - on SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on an alternate
//     stack), once: the handler allocates nothing and takes no lock (the
//     fault may have come from inside the allocator), writes a raw record
//     into a file prepared at install (platform/signal_record.h) and ends
//     the process with the signal within a bounded time, also when a
//     library installed its own handler after ours and chains to it. A
//     fault on a second thread meanwhile waits, a bounded moment, for that
//     record. The next start makes the record into the report.
// It never recurses (a panic inside the hook on the same thread records
// nothing more); a panic's report, written where the panic is raised, takes
// only the hook's own lock, which keeps two simultaneous reports from
// replacing the file at once. Everything it creates is 0600.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/report/report.h"
#include "common/panic_hook.h"
#include "common/result.h"

namespace tarnel::app {

inline constexpr std::string_view kPendingCrashFile = "crash-pending.json";

// Installs the hook for the rest of the process, holding the two folders and
// the previously installed panic hook (called after each panic's report; a
// fatal signal's handler calls nothing it does not own). Settles the last
// run's signal record first. A second call does nothing.
void install_crash_hook(const std::filesystem::path& data_dir, const std::filesystem::path& log_dir);

// The hook's work for one panic, given the folders: builds the crash report
// (the message with each marked value as its placeholder, then it and the
// location scrubbed; the current call stack, the log tail) and
// writes it to `data_dir`/crash-pending.json through a new temporary renamed
// into place. Every failure is silent.
void write_crash_report(const PanicInfo& info, const std::filesystem::path& data_dir,
                        const std::filesystem::path& log_dir);

// The call stack of the calling thread, one "N: function" line per frame
// (demangled where the symbol is known), leaving out the innermost `skip`.
std::string render_stack(int skip);

// The frame lines of a rendering: each line trimmed of white space, empty
// lines and lines beginning with "at " dropped, the first 20 kept, scrubbed.
std::vector<std::string> filter_frame_lines(std::string_view rendering);

// The pending report in `data_dir`, or none when the file is missing,
// larger than 1 MiB, unreadable, not UTF-8 or does not read as a report
// (trailing text too). Anyone who can write the data folder can leave that
// file, and an older build wrote it by its own rules, so the report is
// rebuilt from the fields this writer makes, each only in the form the
// writer gives it, else "[value]": a crash; a version of this build or an
// older one; the OS line of an architecture the program builds for; a UTC
// time; a location at a line of one of the program's source files; each
// frame numbered anew, its function a module loaded in this process (with
// an offset) or a dynamic symbol of one, as a backtrace names it; the
// message only as the writer gives it (a fixed text of its own, a panic's
// text of this program, an exception's type before "[error]") and each of
// the last 40 log lines only as this program's records read
// (report_templates.h), with their values as placeholders; no lines of the
// program's state. Then it is scrubbed.
std::optional<Report> read_pending_crash_report(const std::filesystem::path& data_dir);

// Makes the raw record a fatal signal left in `data_dir` (by an earlier run)
// into crash-pending.json, replacing the pending report, then removes the
// record: its message, time, location and frames (named now, from this
// process's own copy of the same files), its log lines rebuilt and
// scrubbed as collect_log_tail's are. A record
// that does not read as one is removed; every failure is silent.
void settle_crash_record(const std::filesystem::path& data_dir);

// Removes `data_dir`/crash-pending.json; every failure is ignored.
void remove_pending_crash_report(const std::filesystem::path& data_dir);

}  // namespace tarnel::app
