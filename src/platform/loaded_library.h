// Shared libraries that only some runs need (the spreadsheet writer, the
// Markdown parser), opened by name on their first use instead of when the
// program starts: an assistant's session that converts nothing never loads
// them, nor what they depend on. A library once opened stays for the run.
#pragma once

#include "common/result.h"

namespace tarnel::platform {

// The function `name` of the library the dynamic linker knows as `soname`
// (libmd4c.so.0), the library opened on the first call (found as the
// linker finds a needed library, all its symbols bound at once). Io "could
// not load {soname}: {reason}" when it cannot be opened or lacks `name`.
// Safe to call from any thread.
Result<void*> library_function(const char* soname, const char* name);

}  // namespace tarnel::platform

// A library's functions as a table: TARNEL_LIBRARY_TABLE(Table, LIST), with
// LIST an X-macro naming each function (LIST(X) expands to X(f)...), declares
// struct Table with a member of each function's own type, named as it, and
// Table::load(soname), which binds every member or gives the first one's
// error from library_function.
#define TARNEL_LIBRARY_MEMBER_(f) decltype(&::f) f = nullptr;
#define TARNEL_LIBRARY_BIND_(f)                                                \
  {                                                                            \
    TRY_ASSIGN(void* found, ::tarnel::platform::library_function(soname, #f)); \
    table.f = reinterpret_cast<decltype(table.f)>(found);                      \
  }
#define TARNEL_LIBRARY_TABLE(Table, LIST)                     \
  struct Table {                                              \
    LIST(TARNEL_LIBRARY_MEMBER_)                              \
    static ::tarnel::Result<Table> load(const char* soname) { \
      Table table;                                            \
      LIST(TARNEL_LIBRARY_BIND_)                              \
      return table;                                           \
    }                                                         \
  }
