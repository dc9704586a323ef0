#pragma once
// The sanitizer this program is built with, under the names GCC and clang
// both understand: tests skip or bound what its runtime cannot run.

#if defined(__SANITIZE_ADDRESS__)
#define LUMENO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMENO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define LUMENO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMENO_THREAD_SANITIZER 1
#endif
#endif
