// The benchmarks' clock reading: milliseconds of a POSIX clock (wall, thread or process time).
#pragma once

#include <ctime>

namespace bench {

inline double nowMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

} // namespace bench
