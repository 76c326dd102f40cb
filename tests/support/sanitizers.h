// Whether this test program is built with AddressSanitizer (make
// test-sanitize): TARNEL_UNDER_ASAN is defined then. GCC says so with
// __SANITIZE_ADDRESS__, clang through __has_feature. A test that caps a
// process's address space, or counts on std::bad_alloc, skips itself there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TARNEL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNEL_UNDER_ASAN 1
#endif
#endif
