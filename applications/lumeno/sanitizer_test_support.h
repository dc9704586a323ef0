#pragma once
// The sanitizer this program is built with, under the names GCC and clang
// both understand: tests skip or bound what its runtime cannot run, and thin
// out what it runs too slowly.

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

namespace LumenoHost {
namespace test_support {

// The step between the runs of a sweep, each run a child process that loads
// the library: the normal build takes every run, a sanitizer build, whose
// runs take several times as long, every fourth, over the same range.
#if defined(LUMENO_ADDRESS_SANITIZER) || defined(LUMENO_THREAD_SANITIZER)
constexpr int kSweepStep = 4;
#else
constexpr int kSweepStep = 1;
#endif

} // namespace test_support
} // namespace LumenoHost
