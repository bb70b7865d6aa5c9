// Which vector instructions the kernels may use. The machine's best path is found once from
// the processor itself (cpuid on x86-64; NEON is always there on aarch64); a cap can hold
// the choice below it, so that every path can be run and compared on one machine. The cap
// is a build option (VEDOVER_CPU_MAX) and, for the suite and the benchmarks, set_cpu_cap.
#pragma once

#include <atomic>
#include <cstdint>

namespace vedover {

enum CpuPath : int32_t {
    CPU_PATH_C = 0,      // portable C++: the reference every other path equals
    CPU_PATH_SIMD = 1,   // 128-bit vectors: SSE4.1 on x86-64, NEON on aarch64
    CPU_PATH_AVX2 = 2,   // 256-bit vectors, x86-64 only
};

#ifndef VEDOVER_CPU_MAX
#define VEDOVER_CPU_MAX 2
#endif

inline constexpr int32_t CPU_PATH_BUILD_MAX = VEDOVER_CPU_MAX;

inline CpuPath detect_cpu_path() {
#if defined(__x86_64__) || defined(_M_X64)
    if (__builtin_cpu_supports("avx2")) return CPU_PATH_AVX2;
    if (__builtin_cpu_supports("sse4.1")) return CPU_PATH_SIMD;
    return CPU_PATH_C;
#elif defined(__aarch64__)
    return CPU_PATH_SIMD;
#else
    return CPU_PATH_C;
#endif
}

// Relaxed atomics: every thread that finds the value unset computes the same one.
inline std::atomic<int32_t> DetectedCpuPath{-1};
inline std::atomic<int32_t> CpuPathCap{CPU_PATH_BUILD_MAX};

// The path the kernels take now: the machine's best, held to the cap.
inline CpuPath cpu_path() {
    int32_t best = DetectedCpuPath.load(std::memory_order_relaxed);
    if (best < 0) {
        best = detect_cpu_path();
        DetectedCpuPath.store(best, std::memory_order_relaxed);
    }
    const int32_t cap = CpuPathCap.load(std::memory_order_relaxed);
    return static_cast<CpuPath>(best < cap ? best : cap);
}

// Holds the kernels at or below `cap` from the next call on (never above the build's cap).
inline void set_cpu_cap(CpuPath cap) {
    CpuPathCap.store(cap < CPU_PATH_BUILD_MAX ? cap : CPU_PATH_BUILD_MAX, std::memory_order_relaxed);
}

}  // namespace vedover
