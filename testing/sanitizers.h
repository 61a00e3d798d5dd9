#pragma once

// SUITE_ADDRESS_SANITIZER is 1 in a build with AddressSanitizer, whichever
// compiler made it (GCC says so with __SANITIZE_ADDRESS__, clang with
// __has_feature), else 0. Test code only.

#if defined(__SANITIZE_ADDRESS__)
#define SUITE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SUITE_ADDRESS_SANITIZER 1
#endif
#endif

#ifndef SUITE_ADDRESS_SANITIZER
#define SUITE_ADDRESS_SANITIZER 0
#endif
