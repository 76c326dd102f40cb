// Letting memory go after a large part of the program has stopped being
// used (the OCR engines of an idle reader, the web view of a window hidden
// a while): what the allocator keeps for later, and the program's own code
// pages that the kernel would otherwise count as ours until memory is short.
#pragma once

namespace tarnel::platform {

// Gives the allocator's free memory back to the system (glibc keeps freed
// blocks for the next allocation). Costs a walk of the heap: for after a
// large release, not for every free.
void return_free_memory();

// Unmaps this process's pages of executable code, in the program and every
// loaded library: they stay in the page cache, and the code that runs
// afterwards maps its pages again from there (a minor fault each, no disk
// read while the cache holds them). What nobody runs any more (the web
// view's side of WebKit, the GL driver's start-up) stops counting as this
// process's memory and goes whenever the system needs the room. Only code
// that is the file's own is unmapped: a library whose code was relocated in
// place (text relocations) keeps its pages.
void unmap_code_pages();

}  // namespace tarnel::platform
