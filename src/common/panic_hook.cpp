/*
 * Keeps one process-wide hook and hands it a description of a failure. A Panic reports itself from
 * its constructor, other exceptions are reported from the boundary that caught them, and both ways
 * end in run_panic_hook(). The message the hook gets is a view of a string that its caller owns,
 * so a hook must copy what it keeps after it returns.
 */
#include "common/panic_hook.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "common/error.h"
#include "common/log_marks.h"

namespace tarnel {
namespace {

std::atomic<PanicHook> g_hook{nullptr};

}  // namespace

PanicHook set_panic_hook(PanicHook hook) {
  return g_hook.exchange(hook);
}

void run_panic_hook(const PanicInfo& info) noexcept {
  // Loaded once into a local: another thread may empty the slot between the test and the call, and
  // a second load could then yield null.
  if (PanicHook hook = g_hook.load()) {
    try {
      hook(info);
    } catch (...) {
      // A recorder that fails must not turn one panic into two.
    }
  }
}

void report_escaped_exception(std::source_location where) noexcept {
  if (!g_hook.load()) return;
  PanicInfo info;
  info.file = relative_source_file(where.file_name());
  info.line = where.line();
  try {
    // Rethrown only to sort the exception by type. Panic is caught first because it is a
    // std::exception too and would otherwise be recorded twice.
    std::rethrow_exception(std::current_exception());
  } catch (const Panic&) {
    return;
  } catch (const std::exception& e) {
    const std::string text = outside_exception_text(e);
    info.message = text;
    run_panic_hook(info);
  } catch (...) {
    info.has_text = false;
    run_panic_hook(info);
  }
}

std::string outside_exception_text(const std::exception& e) {
  // The type's name is the program's or a library's own, never a value.
  int status = 0;
  const char* mangled = typeid(e).name();
  // __cxa_demangle allocates its result with malloc, hence std::free; if it fails, the mangled
  // name stands in.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   &std::free);
  std::string text = status == 0 && name ? std::string(name.get()) : std::string(mangled);
  text += ": ";
  log::append_marked(text, log::Kind::Error, e.what());
  return text;
}

// Prefixes can repeat, so "../../src/a.cpp" becomes "src/a.cpp". The result is a view into the
// argument.
std::string_view relative_source_file(std::string_view file) {
  while (file.starts_with("./") || file.starts_with("../")) file.remove_prefix(file.find('/') + 1);
  return file;
}

Panic::Panic(const std::string& message, std::source_location where)
    : std::logic_error(message),
      marked_(message),
      file_(relative_source_file(where.file_name())),
      line_(where.line()) {
  run_panic_hook({marked_, true, file_, line_});
}

Panic::Panic(const char* message, std::source_location where)
    : std::logic_error(message),
      marked_(message),
      file_(relative_source_file(where.file_name())),
      line_(where.line()) {
  run_panic_hook({marked_, true, file_, line_});
}

// what() gives the plain text, while the hook gets the marked one.
Panic::Panic(PanicText text, std::source_location where)
    : std::logic_error(text.plain),
      marked_(std::move(text.marked)),
      file_(relative_source_file(where.file_name())),
      line_(where.line()) {
  run_panic_hook({marked_, true, file_, line_});
}

}  // namespace tarnel
