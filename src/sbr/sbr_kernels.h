// SPDX-License-Identifier: BSD-2-Clause
// The inner loops of the SBR filterbanks, one record of them per CPU path. The portable path
// is the reference; every vector path computes exactly what it does: the same 64-bit
// products, the same wrapping sums (whose order then does not matter), the same rounding and
// saturation.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace vedover {

inline constexpr int SBR_SYNTHESIS_BATCH = 4;  // slots one synthesis_transform call takes

struct SbrKernels {
    const char *name;
    // One slot of the 32-band analysis: x holds the last 320 core samples (Q15), newest
    // first; out gets the 32 complex subband samples (re, im), 2^-7 PCM units, of which the
    // first `bands` are computed and the rest are zero.
    //   u[n] = round(sum_j x[n + 64 j] * w[n + 64 j] / 2^34), saturated (j < 5,
    //          w = SBR_ANALYSIS_WINDOW)
    //   out[r] = round(sum_n u[n] * SBR_ANALYSIS_MATRIX[r][n] / 2^35), saturated (r < 2 bands)
    void (*analysis_slot)(const int32_t *x, int32_t *out, int bands);
    // The 64-band synthesis, its modulation for SBR_SYNTHESIS_BATCH slots at once: in holds
    // each slot's 64 complex subband samples (2^-7 PCM units; [slot][128]), of which those from
    // `bands` on (a multiple of 8) are zero; v gets each slot's 128 new values ([slot][128]).
    //   v[s][n] = round(sum_j in[s][j] * SBR_SYNTHESIS_MATRIX[n][j] / 2^32), saturated
    //   (n < 128, j < 2 bands: the zero bands add nothing)
    void (*synthesis_transform)(const int32_t *in, int32_t *v, int bands);
    // Its window for one slot: v the bank's 1280 values, newest first; out 64 samples, Q15.
    //   out[n] = round(sum_i (v[256 i + n] c[128 i + n] + v[256 i + 192 + n] c[128 i + 64 + n])
    //            / 2^28), saturated (i < 5, c = SBR_QMF_WINDOW)
    void (*synthesis_window)(const int32_t *v, int32_t *out);
};

// Each path's record; a path this build has no code for gives the best one below it.
const SbrKernels &sbr_kernels_for(CpuPath path);

extern const SbrKernels SBR_KERNELS_C;
#if defined(__x86_64__)
extern const SbrKernels SBR_KERNELS_SSE41;
extern const SbrKernels SBR_KERNELS_AVX2;
#endif
#if defined(__aarch64__)
extern const SbrKernels SBR_KERNELS_NEON;
#endif

}  // namespace vedover
