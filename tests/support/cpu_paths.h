// SPDX-License-Identifier: BSD-2-Clause
// Names of the kernel paths, for the suite and the benchmarks: VEDOVER_CPU=c|sse41|avx2|avx512 on
// x86-64, c|neon on aarch64, holds a test run to that path.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/cpu.h"

namespace vedover::test {

inline const char *cpu_path_name(CpuPath path) {
    switch (path) {
    case CPU_PATH_C: return "c";
#if defined(__aarch64__)
    case CPU_PATH_SIMD: return "neon";
#else
    case CPU_PATH_SIMD: return "sse41";
#endif
    case CPU_PATH_AVX2: return "avx2";
    case CPU_PATH_AVX512: return "avx512";
    }
    return "?";
}

// -1 for a name that is no path of this machine's architecture
inline int cpu_path_from_name(const char *name) {
    for (int p = CPU_PATH_C; p < CPU_PATH_COUNT; ++p)
        if (std::strcmp(name, cpu_path_name(static_cast<CpuPath>(p))) == 0) return p;
    return -1;
}

// The paths this machine and build can run, from the portable one up.
inline std::vector<CpuPath> runnable_cpu_paths() {
    std::vector<CpuPath> paths;
    const int best = cpu_path_under(CPU_PATH_COUNT - 1);
    for (int p = CPU_PATH_C; p <= best; ++p) paths.push_back(static_cast<CpuPath>(p));
    return paths;
}

}  // namespace vedover::test
