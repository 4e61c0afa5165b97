#pragma once
// The calling thread's own processor time, in seconds. A time budget checked with it holds on a busy
// machine: other processes and threads taking the cores do not count against the work measured.
#include <time.h>

namespace test {

// How much more a budget allows in the sanitizer tree: unoptimised, and every access checked.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kSanitizerSlowdown = 10;
#else
inline constexpr double kSanitizerSlowdown = 1;
#endif

inline double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace test
