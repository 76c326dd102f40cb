// The hook every panic runs before it unwinds: the slot in which the desktop
// program installs its crash recorder. Empty by default, so the connector,
// the tests and the helper programs record nothing.
//
// A `Panic` calls the hook from its constructor, where it is raised, so a
// panic that is caught later (a job that ends as failed) still leaves its
// record. Any other exception that reaches one of the program's catch-all
// boundaries (the worker, the command dispatcher, the command pool) is
// handed to the hook there by `report_escaped_exception`, with the boundary
// as its location.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace tarnel {

struct PanicInfo {
  // The panic's text, where a text from outside the program is a marked
  // value (outside_exception_text); empty with `has_text` false when it
  // carried none.
  std::string_view message;
  bool has_text = true;
  // Source file (relative to the source tree) and line where it was raised.
  std::string_view file;
  uint32_t line = 0;
};

using PanicHook = void (*)(const PanicInfo& info);

// Installs `hook` (null empties the slot) and returns the one it replaces.
// The slot is read without a lock on every panic, so it is an atomic.
PanicHook set_panic_hook(PanicHook hook);

// Runs the installed hook, if any. Never throws.
void run_panic_hook(const PanicInfo& info) noexcept;

// For a catch-all boundary, inside its catch block: hands the exception being
// handled to the hook with `where` as its location, unless it is a Panic
// (whose hook already ran where it was raised).
void report_escaped_exception(std::source_location where = std::source_location::current()) noexcept;

// What the hook receives as the text of an exception that is not a Panic:
// its type, then its what() as a marked error value (log_marks.h), since
// that text is a library's and may quote anything it read ("last read:
// 'Passwort Sommer2024'"). A report keeps the type and shows the text as
// its placeholder: "nlohmann::…::parse_error: [error]".
std::string outside_exception_text(const std::exception& e);

// `file` as the hook receives it: relative to the source tree. The build maps
// the tree's own prefix away (-ffile-prefix-map); this drops a leading "./"
// or "../" that the mapping leaves.
std::string_view relative_source_file(std::string_view file);

}  // namespace tarnel
