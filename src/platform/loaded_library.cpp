// Opening a library on first use. dlopen keeps a count of its own and hands
// back the same handle for a library already open, so each call may open
// again; nothing is ever closed, as a function handed out may be in use.
#include "platform/loaded_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace tarnel::platform {

Result<void*> library_function(const char* soname, const char* name) {
  // dlerror's text is per thread and read right after the failing call.
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    return AppError::io(fmt::format("could not load {}: {}", soname, why ? why : soname));
  }
  ::dlerror();
  void* function = ::dlsym(library, name);
  if (!function) {
    const char* why = ::dlerror();
    return AppError::io(fmt::format("could not load {}: {}", soname, why ? why : name));
  }
  return function;
}

}  // namespace tarnel::platform
