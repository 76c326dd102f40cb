// The crash hook and the pending crash file.
#include "app/report/report_crash.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_set>

#include <fmt/format.h>

#include "app/logging.h"
#include "app/report/report_log.h"
#include "app/report/report_scrub.h"
#include "app/report/report_templates.h"
#include "commands/diagnostics.h"
#include "common/error.h"
#include "common/log.h"
#include "common/log_marks.h"
#include "common/product.h"
#include "common/regex.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "platform/fatal_signal.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/signal_record.h"

namespace tarnel::app {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxFrames = 20;
// What the writer writes is well below this: 40 log lines (a longer message
// than 8 KiB is a placeholder already), 20 frames, a message. A larger file
// is not read back at all.
constexpr uint64_t kMaxPendingBytes = 1024 * 1024;
// A report shows the log's last lines, as many as the writer keeps.
constexpr size_t kMaxLogLines = 40;

constexpr std::string_view kRecordFile = "crash-record";
constexpr std::string_view kRecordHeader = "tarnel crash record 1\n";
// Bounds what a record is read back: the log's last bytes and the frames.
constexpr uint64_t kMaxRecordBytes = kLogTailBytes + 64 * 1024;
// A fatal signal ends the process this long after it came, recorded or not.
constexpr unsigned kDeadlineSeconds = 10;
// How long the handler lets a panic's report, being written on another
// thread, finish first.
constexpr unsigned kReportWaitMs = 2000;
constexpr unsigned kWaitStepMs = 5;

// What the installed hook holds; set once, never freed.
struct HookState {
  fs::path data_dir;
  fs::path log_dir;
  PanicHook previous = nullptr;
  std::terminate_handler previous_terminate = nullptr;
  // Made before any fault, for the signal handler, which may not allocate:
  // the record's fixed lines and the log file's path.
  std::string record_head;
  std::string log_file;
};

std::atomic<const HookState*> g_state{nullptr};
// Set once the terminate handler has written its report (or knows a Panic
// did): the abort that follows must not replace it with a signal report.
std::atomic<bool> g_terminating{false};
// The thread that entered the fatal signal handler first, and when its
// record is done.
std::atomic<int> g_fatal_thread{0};
std::atomic<bool> g_fatal_done{false};
// Panic reports being written now, on any thread.
std::atomic<int> g_reports_writing{0};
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
        const std::string text = outside_exception_text(e);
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

// Waits until `done()`, at most `ms` (async-signal-safe).
template <class Done>
void wait_until(Done done, unsigned ms) {
  for (unsigned waited = 0; waited < ms && !done(); waited += kWaitStepMs)
    platform::signal_safe_sleep(kWaitStepMs);
}

// The raw record of a fatal signal (see settle_crash_record for its lines):
// write(2) only, into the file prepared at install, from what was prepared
// there or lies on the stack.
void write_signal_record(int sig, const HookState& state) {
  if (!platform::begin_signal_record()) return;
  platform::signal_record_write(state.record_head);
  platform::signal_record_write("signal ");
  platform::signal_record_number(static_cast<uint64_t>(sig));
  int64_t seconds = 0, nanos = 0;
  platform::signal_time_now(seconds, nanos);
  platform::signal_record_write("\ntime ");
  platform::signal_record_number(static_cast<uint64_t>(std::max<int64_t>(seconds, 0)));
  platform::signal_record_write(" ");
  platform::signal_record_number(static_cast<uint64_t>(nanos));
  platform::signal_record_write("\n");
  void* frames[64];
  const int count = platform::signal_stack(frames, 64);
  // The first frame is this function's own.
  for (int i = 1; i < count; ++i) {
    const char* module = nullptr;
    uint64_t offset = 0;
    platform::signal_record_write("frame ");
    if (platform::signal_frame_module(frames[i], module, offset)) {
      platform::signal_record_hex(offset);
      platform::signal_record_write(" ");
      platform::signal_record_write(module);
    } else {
      platform::signal_record_write("?");
    }
    platform::signal_record_write("\n");
  }
  platform::signal_record_write("log ");
  platform::signal_record_file_tail(state.log_file.c_str(), kLogTailBytes);
  (void)platform::end_signal_record();
}

// The location a signal's report gives: the handler's.
constexpr uint32_t kHandlerLine = __LINE__ + 1;
void on_fatal_signal(int sig) {
  // Entered directly, or called from the handler of a library that installed
  // its own after ours and hands on the faults it does not own (the web
  // engine's JavaScript library does, for SIGSEGV and SIGBUS). Then the
  // disposition in force is that library's, and a raise (or the faulting
  // instruction run again) would only come back here. So every entry ends
  // the process itself. The first records (unless the abort is the
  // terminate handler's, recorded already, or the fault is in the hook
  // itself), under a deadline that ends the process whatever the writing
  // gets stuck in; a fault on another thread meanwhile waits for that record
  // rather than end the process under it. Nothing here allocates or locks:
  // the fault may have come from inside the allocator, with its lock held.
  const int self = platform::signal_thread_id();
  int first = 0;
  if (g_fatal_thread.compare_exchange_strong(first, self)) {
    platform::arm_fatal_deadline(sig, kDeadlineSeconds);
    // A second start from now on waits for this process to end, rather
    // than hand itself over to it.
    platform::stop_listening_at_fatal_signal();
    const HookState* state = g_state.load();
    if (state && !t_in_hook && !(sig == SIGABRT && g_terminating.load())) {
      // A panic's report half replaced would leave its temporary behind.
      wait_until([] { return g_reports_writing.load() == 0; }, kReportWaitMs);
      write_signal_record(sig, *state);
    }
    g_fatal_done.store(true);
  } else if (first != self) {
    wait_until([] { return g_fatal_done.load(); }, kDeadlineSeconds * 1000);
  }
  platform::end_with_signal(sig);
}

// A frame of the record ("OFFSET MODULE" or "?") as a report line: the
// function's name when the record was written by the running build, else
// the module's file and the offset, since an update in between (or another
// build) puts other functions at those offsets.
std::string frame_text(std::string_view line, bool same_build) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return "<unknown>";
  const std::string_view module = line.substr(space + 1);
  uint64_t offset = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + space, offset, 16);
  if (ec != std::errc() || end != line.data() + space) return "<unknown>";
  std::string_view file = module;
  if (size_t slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  if (file.empty()) file = "?";
  if (!same_build) return fmt::format("{}+0x{:x}", file, offset);
  const std::string symbol = platform::module_symbol(module, offset);
  if (!symbol.empty()) return demangle(symbol);
  return fmt::format("<unknown> in {}", file);
}

// A record's lines as a report, or none when it does not read as one.
std::optional<Report> record_report(std::string_view text) {
  if (!text.starts_with(kRecordHeader)) return std::nullopt;
  text.remove_prefix(kRecordHeader.size());
  Report report;
  report.kind = "crash";
  std::optional<int> sig;
  std::optional<std::chrono::system_clock::time_point> time;
  std::string build;
  std::vector<std::string_view> frame_lines;
  int frame = 0;
  while (!text.empty()) {
    const size_t feed = text.find('\n');
    if (feed == std::string_view::npos) break;
    const std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed + 1);
    const size_t space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    const std::string_view value =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (key == "log") {
      report.log = log_tail_lines(text, value == "1");
      break;
    }
    // Anyone who can write the data folder can leave a record too.
    if (!is_valid_utf8(line)) return std::nullopt;
    if (key == "version") report.version = value;
    if (key == "os") report.os = value;
    if (key == "build") build = value;
    if (key == "location") report.location = scrub_report_text(value);
    if (key == "signal") {
      int n = 0;
      if (std::from_chars(value.data(), value.data() + value.size(), n).ec == std::errc()) sig = n;
    }
    if (key == "time") {
      int64_t seconds = 0, nanos = 0;
      const size_t gap = value.find(' ');
      const std::string_view a = value.substr(0, gap);
      const std::string_view b = gap == std::string_view::npos ? std::string_view() : value.substr(gap + 1);
      if (std::from_chars(a.data(), a.data() + a.size(), seconds).ec == std::errc() &&
          std::from_chars(b.data(), b.data() + b.size(), nanos).ec == std::errc() && nanos >= 0 &&
          nanos < 1'000'000'000)
        time = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(seconds) +
                                                                            std::chrono::nanoseconds(nanos)));
    }
    if (key == "frame") frame_lines.push_back(value);
  }
  // Named once every line is read, the build's among them.
  const std::string running = platform::program_build_id();
  const bool same_build = !running.empty() && build == running;
  std::string frames;
  for (std::string_view value : frame_lines)
    frames += fmt::format("{}: {}\n", frame++, frame_text(value, same_build));
  if (!sig || !time || report.version.empty()) return std::nullopt;
  report.time = report_time_text(*time);
  report.message = scrub_report_text(signal_text(*sig));
  report.frames = filter_frame_lines(frames);
  return report;
}

// A report time as the writer gives it, in UTC; a form that cannot be asked
// (the matcher's limits) is not met.
bool is_writer_time(std::string_view text) {
  static const Regex form = [] {
    auto compiled = Regex::compile(
        R"(^20[2-9][0-9]-(?:0[1-9]|1[0-2])-(?:0[1-9]|[12][0-9]|3[01])T(?:[01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9])"
        R"((?:\.[0-9]{3}|\.[0-9]{6}|\.[0-9]{9})?\+00:00$)");
    if (!compiled)
      throw Panic(log::panic_text("crash writer form does not compile: {}",
                                  log::error_text(compiled.error().message())));
    return std::move(compiled).value();
  }();
  const auto view = Utf8View::check(text);
  if (!view || text.size() > 64) return false;
  const auto matched = form.is_match(*view);
  return matched.ok() && *matched;
}

// A whole number of at most `max_digits` digits, without a leading zero.
std::optional<uint32_t> plain_number(std::string_view text, size_t max_digits) {
  if (text.empty() || text.size() > max_digits || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint32_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// A version's three numbers, or none when it is not written as the build
// writes one ("0.1.7").
std::optional<std::array<uint32_t, 3>> version_numbers(std::string_view text) {
  std::array<uint32_t, 3> out{};
  for (size_t i = 0; i < 3; ++i) {
    const size_t dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto n = plain_number(text.substr(0, dot), 3);
    if (!n) return std::nullopt;
    out[i] = *n;
    text.remove_prefix(std::min(text.size(), dot + 1));
    if (i < 2 && text.empty()) return std::nullopt;
  }
  return out;
}

// The version of this build or of an older one, which is all that can have
// left the file: any other dotted number is no version of the program.
bool is_writer_version(std::string_view text) {
  const auto numbers = version_numbers(text);
  const auto running = version_numbers(kProductVersion);
  return numbers && running && *numbers <= *running;
}

// The OS line as commands::os_text() gives it on each architecture the
// program builds for.
bool is_writer_os(std::string_view text) {
  constexpr std::string_view kArchitectures[] = {"x86_64", "aarch64", "x86", "arm", "riscv64"};
  if (!text.starts_with("linux ")) return false;
  text.remove_prefix(6);
  return std::find(std::begin(kArchitectures), std::end(kArchitectures), text) != std::end(kArchitectures);
}

// A location in one of the program's source files, at one of its lines.
bool is_writer_location(std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  const auto line = plain_number(text.substr(colon + 1), 6);
  const std::string_view path = text.substr(0, colon);
  for (const SourceFile& file : program_words().source_files)
    if (file.path == path) return line && *line >= 1 && *line <= file.lines;
  return false;
}

// The file names of the modules a frame can be in: those loaded here and
// the program's own executables. Read once, when a report is first read
// back.
const std::unordered_set<std::string>& frame_modules() {
  static const std::unordered_set<std::string> modules = [] {
    std::unordered_set<std::string> out;
    for (std::string& name : platform::loaded_module_names())
      if (!name.empty()) out.insert(std::move(name));
    for (const char* program : {"tarnel", "tarnel-desktop", "tarnel-connector", "tarnel-reader", "?"})
      out.insert(program);
    return out;
  }();
  return modules;
}

// A frame's function in a module's form, as frame_function and frame_text
// write one when no symbol names it: "<unknown>", "<unknown> in MODULE",
// "MODULE+0xOFFSET", each module one of frame_modules().
bool is_module_frame(std::string_view function) {
  const auto module = [](std::string_view name) { return frame_modules().contains(std::string(name)); };
  if (function == "<unknown>") return true;
  if (function.starts_with("<unknown> in ")) return module(function.substr(13));
  const size_t plus = function.rfind("+0x");
  if (plus == std::string_view::npos || !module(function.substr(0, plus))) return false;
  const std::string_view hex = function.substr(plus + 3);
  return !hex.empty() && hex.size() <= 8 && std::all_of(hex.begin(), hex.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// The word of a demangled name that its mangled form holds as it is (a
// mangled name spells each identifier out): its longest identifier that is
// no keyword or builtin type (those are coded). Empty when it has none
// ("operator new(unsigned long)").
std::string_view spelled_identifier(std::string_view function) {
  static constexpr std::string_view kCoded[] = {"operator", "new",   "delete", "unsigned", "signed",
                                                "long",     "short", "int",    "char",     "double",
                                                "float",    "bool",  "void",   "const",    "volatile"};
  const auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string_view best;
  for (size_t at = 0; at < function.size();) {
    if (!ident(function[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < function.size() && ident(function[end])) ++end;
    const std::string_view word = function.substr(at, end - at);
    if (word.size() > best.size() &&
        std::find(std::begin(kCoded), std::end(kCoded), word) == std::end(kCoded))
      best = word;
    at = end;
  }
  return best;
}

// Which of `functions` a symbolizer can print in this process: a dynamic
// symbol of a module loaded here, as the writer demangles it. One pass over
// the symbols; a C++ symbol is demangled only when it spells the word of
// one of the functions (or one of them spells none), and none is kept.
std::vector<bool> named_by_symbols(const std::vector<std::string_view>& functions) {
  std::vector<bool> named(functions.size(), false);
  if (functions.empty()) return named;
  std::vector<std::string_view> words;
  bool any_unspelled = false;
  for (std::string_view function : functions) {
    words.push_back(spelled_identifier(function));
    any_unspelled = any_unspelled || words.back().empty();
  }
  platform::visit_loaded_symbols([&](std::string_view symbol) {
    const bool mangled = symbol.starts_with("_Z");
    bool wanted = !mangled || any_unspelled;
    for (size_t i = 0; !wanted && i < functions.size(); ++i)
      wanted = !named[i] && !words[i].empty() && symbol.find(words[i]) != std::string_view::npos;
    if (!wanted) return;
    const std::string name = mangled ? demangle(std::string(symbol)) : std::string(symbol);
    for (size_t i = 0; i < functions.size(); ++i)
      if (!named[i] && functions[i] == name) named[i] = true;
  });
  return named;
}

std::string kept_if(std::string_view text, bool kept) {
  return kept ? std::string(text) : std::string("[value]");
}

// The messages the writer gives a report that carries no panic's text.
bool is_writer_message(std::string_view message) {
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, 0})
    if (message == signal_text(sig)) return true;
  return message == "panic" || message == "terminate called without an active exception";
}

// The namespaces of the program and of the libraries it links whose
// exceptions can reach a catch-all boundary.
constexpr std::string_view kExceptionNamespaces[] = {"std",      "__gnu_cxx", "tarnel",
                                                     "nlohmann", "fmt",       "spdlog"};

// A demangled exception type's name: identifiers joined by "::", each with
// an ABI tag at most ("std::ios_base::failure[abi:cxx11]"), the first one of
// the namespaces above.
bool is_exception_type(std::string_view type) {
  if (type.empty() || type.size() > 200) return false;
  const auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string_view first;
  size_t pos = 0;
  for (;;) {
    const size_t start = pos;
    if (pos >= type.size() || std::isdigit(static_cast<unsigned char>(type[pos])) || !ident(type[pos]))
      return false;
    while (pos < type.size() && ident(type[pos])) ++pos;
    if (first.empty()) first = type.substr(start, pos - start);
    if (type.substr(pos).starts_with("[abi:")) {
      const size_t close = type.find(']', pos);
      if (close == std::string_view::npos) return false;
      for (size_t c = pos + 5; c < close; ++c)
        if (!ident(type[c])) return false;
      pos = close + 1;
    }
    if (pos == type.size()) break;
    if (!type.substr(pos).starts_with("::")) return false;
    pos += 2;
  }
  return std::find(std::begin(kExceptionNamespaces), std::end(kExceptionNamespaces), first) !=
         std::end(kExceptionNamespaces);
}

// A pending file's message as the writer would have written it: a fixed
// text of its own, a panic's text or format of the program with its values
// as placeholders, an exception's type before its text's placeholder
// ("std::runtime_error: [error]", the type "[value]" when it is none of the
// program's or its libraries'); any other message is "[value]".
std::string message_in_writer_form(std::string_view message) {
  if (is_writer_message(message)) return std::string(message);
  const std::string replaced = log::replace_marked_values(message);
  if (is_program_panic_text(replaced)) return replaced;
  constexpr std::string_view kThrownText = ": [error]";
  if (std::string_view(replaced).ends_with(kThrownText)) {
    const std::string_view type = std::string_view(replaced).substr(0, replaced.size() - kThrownText.size());
    return std::string(is_exception_type(type) ? type : "[value]") + std::string(kThrownText);
  }
  return "[value]";
}

// A pending report read back, rebuilt from the fields the writer makes: the
// kind a crash, each field of a fixed form as it stands when it has that
// form and "[value]" when it does not, each frame numbered anew with its
// function in a frame's form, at most 20; the message and each log line
// kept only as the program writes them (report_templates.h), with their
// values as placeholders; no lines of the program's state, which only a
// problem report carries. The scrub table runs over it all afterwards.
Report rebuilt_report(const Report& read) {
  Report out;
  out.kind = "crash";
  out.version = kept_if(read.version, is_writer_version(read.version));
  out.os = kept_if(read.os, is_writer_os(read.os));
  out.time = kept_if(read.time, is_writer_time(read.time));
  if (read.location) out.location = kept_if(*read.location, is_writer_location(*read.location));
  // Each frame numbered anew, its function in a module's form or a symbol
  // of this process's; the symbols are looked up once for all of them.
  std::vector<std::string_view> functions;
  for (const std::string& frame : read.frames) {
    if (functions.size() >= kMaxFrames) break;
    const size_t colon = frame.find(": ");
    const std::string_view number = std::string_view(frame).substr(0, colon);
    const bool numbered =
        colon != std::string::npos && !number.empty() &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    functions.push_back(numbered ? std::string_view(frame).substr(colon + 2) : std::string_view());
  }
  std::vector<std::string_view> to_look_up;
  for (std::string_view function : functions)
    if (!function.empty() && function.size() <= 4096 && !is_module_frame(function))
      to_look_up.push_back(function);
  const std::vector<bool> named = named_by_symbols(to_look_up);
  for (std::string_view function : functions) {
    bool kept = !function.empty() && is_module_frame(function);
    for (size_t i = 0; !kept && i < to_look_up.size(); ++i) kept = named[i] && to_look_up[i] == function;
    out.frames.push_back(fmt::format("{}: {}", out.frames.size(), kept_if(function, kept)));
  }
  out.message = message_in_writer_form(read.message);
  const size_t first = read.log.size() > kMaxLogLines ? read.log.size() - kMaxLogLines : 0;
  for (size_t i = first; i < read.log.size(); ++i) out.log.push_back(log_line_in_writer_form(read.log[i]));
  // The writer gives a crash report no lines of the program's state.
  return out;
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
  // A fatal signal on another thread waits for this before it ends the
  // process.
  g_reports_writing.fetch_add(1);
  struct Done {
    ~Done() { g_reports_writing.fetch_sub(1); }
  } done;
  try {
    Report report;
    report.kind = "crash";
    report.version = std::string(kProductVersion);
    report.os = commands::os_text();
    report.time = report_time_text(std::chrono::system_clock::now());
    // An outside text in the message is marked (outside_exception_text): it
    // goes whatever it looks like, and the scrub table runs over the rest.
    report.message = scrub_report_text(log::replace_marked_values(info.has_text ? info.message : "panic"));
    report.location = scrub_report_text(fmt::format("{}:{}", info.file, info.line));
    report.frames = filter_frame_lines(render_stack(1));
    report.log = collect_log_tail(log_dir);
    const std::string json = serialize_report(report);
    std::lock_guard lock(g_write_mutex);
    (void)platform::replace_private_file(data_dir / kPendingCrashFile, json);
  } catch (...) {
    // Out of memory or the like: nothing is stored, and the panic goes on.
  }
}

void install_crash_hook(const fs::path& data_dir, const fs::path& log_dir) {
  static std::once_flag once;
  std::call_once(once, [&] {
    // What the last run's fatal signal left becomes its report first: the
    // next one may be written from here on.
    settle_crash_record(data_dir);
    auto* state = new HookState{data_dir, log_dir, nullptr, nullptr, {}, {}};
    state->record_head = fmt::format("{}version {}\nbuild {}\nos {}\nlocation {}:{}\n", kRecordHeader,
                                     kProductVersion, platform::program_build_id(), commands::os_text(),
                                     relative_source_file(__FILE__), kHandlerLine);
    state->log_file = desktop_log_path(log_dir).string();
    // The first capture loads the unwinder; doing it now keeps that out of
    // a signal handler.
    (void)render_stack(0);
    platform::prepare_signal_stack();
    // Without the file the handler records nothing, and the process still
    // ends with its signal.
    (void)platform::prepare_signal_record(data_dir, kRecordFile);
    g_state.store(state);
    state->previous = set_panic_hook(crash_hook);
    state->previous_terminate = std::set_terminate(on_terminate);
    platform::install_fatal_signal_handler(on_fatal_signal);
  });
}

std::optional<Report> read_pending_crash_report(const fs::path& data_dir) {
  auto bytes = platform::read_file_head(data_dir / kPendingCrashFile, kMaxPendingBytes + 1);
  if (!bytes || bytes->size() > kMaxPendingBytes || !is_valid_utf8(*bytes)) return std::nullopt;
  auto read = read_report_text(*bytes);
  if (!read) return std::nullopt;
  // Anyone who can write the data folder can leave a file here, and an
  // older build wrote by its own rules: what the report shows is rebuilt
  // from the fields this writer makes, then scrubbed.
  Report report = rebuilt_report(*read);
  scrub_report(report);
  return report;
}

void settle_crash_record(const fs::path& data_dir) {
  const fs::path record = data_dir / kRecordFile;
  auto bytes = platform::read_file_head(record, kMaxRecordBytes);
  if (!bytes) return;
  if (auto report = record_report(*bytes)) {
    // The record goes only once its report is stored: a start that ends
    // in between settles it again.
    if (!platform::replace_private_file(data_dir / kPendingCrashFile, serialize_report(*report))) return;
  }
  std::error_code ec;
  fs::remove(record, ec);
}

void remove_pending_crash_report(const fs::path& data_dir) {
  std::error_code ec;
  fs::remove(data_dir / kPendingCrashFile, ec);
}

}  // namespace tarnel::app
