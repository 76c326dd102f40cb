// The crash hook and the pending crash file.
#include "app/report/report_crash.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "app/report/report_log.h"
#include "app/report/report_scrub.h"
#include "commands/diagnostics.h"
#include "common/error.h"
#include "common/product.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "platform/fatal_signal.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"

namespace tarnel::app {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxFrames = 20;
// A report holds at most 40 log lines; this bounds what is read back.
constexpr uint64_t kMaxPendingBytes = 64 * 1024 * 1024;

// What the installed hook holds; set once, never freed.
struct HookState {
  fs::path data_dir;
  fs::path log_dir;
  PanicHook previous = nullptr;
  std::terminate_handler previous_terminate = nullptr;
};

std::atomic<const HookState*> g_state{nullptr};
// Set once the terminate handler has written its report (or knows a Panic
// did): the abort that follows must not replace it with a signal report.
std::atomic<bool> g_terminating{false};
// Set by the first entry into the fatal signal handler.
std::atomic<bool> g_fatal_entered{false};
// The hook's own lock around replacing the file; none of the program's.
std::mutex g_write_mutex;
thread_local bool t_in_hook = false;

// Marks the thread as inside the hook for the guard's lifetime; `entered`
// is false when it already was, and the caller records nothing.
struct HookGuard {
  bool entered;
  HookGuard() : entered(!t_in_hook) { t_in_hook = true; }
  ~HookGuard() {
    if (entered) t_in_hook = false;
  }
};

std::string demangle(const std::string& symbol) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(
      abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : symbol;
}

// "module(symbol+0x1f) [0xaddr]" -> the function, or the module's file name
// when the symbol is unknown.
std::string frame_function(std::string_view line) {
  const size_t open = line.find('(');
  const size_t plus = line.find_first_of("+)", open == std::string_view::npos ? 0 : open);
  if (open != std::string_view::npos && plus != std::string_view::npos && plus > open + 1) {
    return demangle(std::string(line.substr(open + 1, plus - open - 1)));
  }
  std::string_view module =
      open == std::string_view::npos ? line.substr(0, line.find(' ')) : line.substr(0, open);
  if (size_t slash = module.rfind('/'); slash != std::string_view::npos) module.remove_prefix(slash + 1);
  return fmt::format("<unknown> in {}", module.empty() ? "?" : module);
}

const char* signal_text(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "fatal signal SIGSEGV (invalid memory access)";
    case SIGBUS:
      return "fatal signal SIGBUS (bus error)";
    case SIGILL:
      return "fatal signal SIGILL (illegal instruction)";
    case SIGFPE:
      return "fatal signal SIGFPE (arithmetic error)";
    case SIGABRT:
      return "fatal signal SIGABRT (aborted)";
    default:
      return "fatal signal";
  }
}

// The hook's entry for every source: records, then hands the panic to the
// previous hook.
void crash_hook(const PanicInfo& info) {
  const HookState* state = g_state.load();
  if (!state) return;
  // A panic raised inside (here or in the previous hook) records nothing
  // and is not handed on: the outer run is still at work.
  HookGuard guard;
  if (!guard.entered) return;
  write_crash_report(info, state->data_dir, state->log_dir);
  if (state->previous) state->previous(info);
}

[[noreturn]] void on_terminate() {
  const HookState* state = g_state.load();
  if (state && !g_terminating.exchange(true)) {
    if (std::exception_ptr current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const Panic&) {
        // Its report was written where it was raised.
      } catch (const std::exception& e) {
        const std::string text = e.what();
        crash_hook({text, true, relative_source_file(__FILE__), __LINE__});
      } catch (...) {
        crash_hook({{}, false, relative_source_file(__FILE__), __LINE__});
      }
    } else {
      crash_hook(
          {"terminate called without an active exception", true, relative_source_file(__FILE__), __LINE__});
    }
  }
  if (state && state->previous_terminate) state->previous_terminate();
  std::abort();
}

void on_fatal_signal(int sig) {
  // Entered directly, or called from the handler of a library that installed
  // its own after ours and hands on the faults it does not own (the web
  // engine's JavaScript library does, for SIGSEGV and SIGBUS). Then the
  // disposition in force is that library's, SA_RESETHAND never touched it,
  // and a raise (or the faulting instruction run again) would only come
  // back here. So the first entry records, every entry ends the process
  // itself, and a later one (the hook faulting, a fault on another thread)
  // records nothing. The abort of the terminate handler was recorded
  // already.
  if (!g_fatal_entered.exchange(true)) {
    const HookState* state = g_state.load();
    if (state && !t_in_hook && !(sig == SIGABRT && g_terminating.load())) {
      crash_hook({signal_text(sig), true, relative_source_file(__FILE__), __LINE__});
    }
  }
  platform::end_with_signal(sig);
}

}  // namespace

std::string render_stack(int skip) {
  void* frames[128];
  const int count = backtrace(frames, 128);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
  std::string out;
  for (int i = skip; i < count; ++i) {
    const std::string function = symbols ? frame_function(symbols.get()[i]) : "<unknown>";
    out += fmt::format("{}: {}\n", i - skip, function);
  }
  return out;
}

std::vector<std::string> filter_frame_lines(std::string_view rendering) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= rendering.size() && out.size() < kMaxFrames) {
    size_t feed = rendering.find('\n', pos);
    std::string_view line =
        rendering.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
    line = unicode::trim(line);
    if (!line.empty() && !line.starts_with("at ")) out.push_back(scrub_report_text(line));
    if (feed == std::string_view::npos) break;
    pos = feed + 1;
  }
  return out;
}

void write_crash_report(const PanicInfo& info, const fs::path& data_dir, const fs::path& log_dir) {
  try {
    Report report;
    report.kind = "crash";
    report.version = std::string(kProductVersion);
    report.os = commands::os_text();
    report.time = report_time_text(std::chrono::system_clock::now());
    report.message = scrub_report_text(info.has_text ? info.message : "panic");
    report.location = scrub_report_text(fmt::format("{}:{}", info.file, info.line));
    report.frames = filter_frame_lines(render_stack(1));
    report.log = collect_log_tail(log_dir);
    const std::string json = serialize_report(report);
    std::lock_guard lock(g_write_mutex);
    (void)platform::replace_file(data_dir / kPendingCrashFile, json);
  } catch (...) {
    // Out of memory or the like: nothing is stored, and the panic goes on.
  }
}

void install_crash_hook(const fs::path& data_dir, const fs::path& log_dir) {
  static std::once_flag once;
  std::call_once(once, [&] {
    auto* state = new HookState{data_dir, log_dir, nullptr, nullptr};
    // The first capture loads the unwinder; doing it now keeps that out of
    // a signal handler.
    (void)render_stack(0);
    g_state.store(state);
    state->previous = set_panic_hook(crash_hook);
    state->previous_terminate = std::set_terminate(on_terminate);
    platform::install_fatal_signal_handler(on_fatal_signal);
  });
}

std::optional<Report> read_pending_crash_report(const fs::path& data_dir) {
  auto bytes = platform::read_file_head(data_dir / kPendingCrashFile, kMaxPendingBytes + 1);
  if (!bytes || bytes->size() > kMaxPendingBytes || !is_valid_utf8(*bytes)) return std::nullopt;
  auto report = read_report_text(*bytes);
  if (!report) return std::nullopt;
  // Anyone who can write the data folder can leave a file here.
  scrub_report(*report);
  return std::move(report).value();
}

void remove_pending_crash_report(const fs::path& data_dir) {
  std::error_code ec;
  fs::remove(data_dir / kPendingCrashFile, ec);
}

}  // namespace tarnel::app
