// SPDX-License-Identifier: BSD-2-Clause
// Which vector instructions the kernels may use. The machine's best path is read from the
// processor itself (cpuid on x86-64; NEON is always there on aarch64) when a stream opens, and
// the stream keeps it in its configuration; a cap can hold the choice below it, so that every
// path can be run and compared on one machine. The cap is a build option (VEDOVER_CPU_MAX)
// and, for the suite and the benchmarks, set_cpu_cap (api/decoder.h), held by the pool.
#pragma once

#include <cstdint>

namespace vedover {

enum CpuPath : int32_t {
    CPU_PATH_C = 0,      // portable C++: the reference every other path equals
    CPU_PATH_SIMD = 1,   // 128-bit vectors: SSE4.1 on x86-64, NEON on aarch64
    CPU_PATH_AVX2 = 2,   // 256-bit vectors, x86-64 only
    CPU_PATH_AVX512 = 3, // 512-bit vectors (AVX-512 F, BW, DQ and VL), x86-64 only
};
inline constexpr int32_t CPU_PATH_COUNT = 4;

#ifndef VEDOVER_CPU_MAX
#define VEDOVER_CPU_MAX 3
#endif

inline constexpr int32_t CPU_PATH_BUILD_MAX = VEDOVER_CPU_MAX;

inline CpuPath detect_cpu_path() {
#if defined(__x86_64__) || defined(_M_X64)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return CPU_PATH_AVX512;
    if (__builtin_cpu_supports("avx2")) return CPU_PATH_AVX2;
    if (__builtin_cpu_supports("sse4.1")) return CPU_PATH_SIMD;
    return CPU_PATH_C;
#elif defined(__aarch64__)
    return CPU_PATH_SIMD;
#else
    return CPU_PATH_C;
#endif
}

// The machine's best path held to `cap` (and to the build's cap): what a stream opened under
// that cap takes.
inline CpuPath cpu_path_under(int32_t cap) {
    const int32_t best = detect_cpu_path();
    const int32_t held = cap < CPU_PATH_BUILD_MAX ? cap : CPU_PATH_BUILD_MAX;
    return static_cast<CpuPath>(best < held ? best : held);
}

}  // namespace vedover
