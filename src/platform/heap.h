// The allocator's side of letting memory go. glibc keeps freed blocks for
// the next allocation, so a process that has just dropped a large part of
// its heap (the OCR engines, the web view) holds on to it without this.
#pragma once

namespace tarnel::platform {

// Gives the allocator's free memory back to the system. Costs a walk of
// the heap: for after a large release, not for every free.
void return_free_memory();

}  // namespace tarnel::platform
