// SPDX-License-Identifier: BSD-2-Clause
// The inner loops of mid/side and intensity stereo, one record per vector path. The portable
// record is the reference; every other computes the same bit for bit.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace vedover {

struct StereoKernels {
    const char *name;
    // first[i] = first[i] + second[i] and second[i] = first[i] - second[i], both wrapping, for
    // i < n (the two never overlap)
    void (*mid_side)(int32_t *first, int32_t *second, int n);
    // dest[i] = mul_q28(x, scale_q28) for i < n, negated (wrapping) unless in_phase, where x is
    // source[i] shifted right by `shift` when it is 0 or more (32 and more give the sign) and
    // left by -shift otherwise (wrapping; 32 and more give 0); |shift| < 2^16
    void (*intensity)(int32_t *dest, const int32_t *source, int n, int32_t shift, int32_t scale_q28,
                      int32_t in_phase);
};

extern const StereoKernels STEREO_KERNELS_C;
#if defined(__x86_64__)
extern const StereoKernels STEREO_KERNELS_SSE41;
extern const StereoKernels STEREO_KERNELS_AVX2;
extern const StereoKernels STEREO_KERNELS_AVX512;
#endif

// Each path's record; a path without kernels of its own gives the best one below it (aarch64
// the portable one, which the compiler vectorises for NEON).
const StereoKernels &stereo_kernels_for(CpuPath path);

}  // namespace vedover
