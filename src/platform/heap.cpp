/*
 * Trims glibc's heap on request.
 */
#include "platform/heap.h"

#include <malloc.h>

namespace tarnel::platform {

void return_free_memory() {
  // Pad 0 leaves only the minimum at the heap's top.
  malloc_trim(0);
}

}  // namespace tarnel::platform
