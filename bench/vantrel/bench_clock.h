// Timing helpers of the Vantrel benchmarks: a monotonic clock, the median of
// per-round figures, and a barrier that keeps unread writes alive.
#pragma once

#include <stdint.h>
#include <time.h>

#include <algorithm>
#include <vector>

namespace VantrelBench {

inline uint64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Keeps the compiler from dropping writes nobody reads.
inline void touch(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

}  // namespace VantrelBench
