// The inner loops of the SBR filterbanks, one record of them per CPU path. The portable path
// is the reference; every vector path computes exactly what it does: the same 64-bit
// products, the same wrapping sums, the same rounding and saturation.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace vedover {

struct SbrKernels {
    const char *name;
    // One slot of the 32-band analysis: x holds the last 320 core samples (Q15), newest
    // first; out gets the 32 complex subband samples (re, im), 2^-7 PCM units.
    //   u[n] = round(sum_j x[n + 64 j] * c[2 (n + 64 j)] / 2^34), saturated (j < 5)
    //   out[k] = round(sum_n u[n] * tw[k][n] / 2^35), saturated, tw = SBR_ANALYSIS_TWIDDLE
    void (*analysis_slot)(const int32_t *x, int32_t *out);
    // One slot of the 64-band synthesis: in holds 64 complex subband samples (2^-7 PCM units),
    // v the bank's 1280 values (newest first), already shifted: its first 128 are written
    // here; out gets 64 samples, Q15.
    //   v[n] = round(sum_k (re_k cos_nk - im_k sin_nk) / 2^32), saturated (n < 128)
    //   out[n] = round(sum_i g[64 i + n] c[64 i + n] / 2^28), saturated (i < 10), with
    //   g[128 i + n] = v[256 i + n] and g[128 i + 64 + n] = v[256 i + 192 + n]
    void (*synthesis_slot)(const int32_t *in, int32_t *v, int32_t *out);
};

// Each path's record; a path this build has no code for gives the best one below it.
const SbrKernels &sbr_kernels_for(CpuPath path);

extern const SbrKernels SBR_KERNELS_C;

}  // namespace vedover
