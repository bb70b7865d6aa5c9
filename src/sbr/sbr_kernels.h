// SPDX-License-Identifier: BSD-2-Clause
// The inner loops of the SBR filterbanks, one record of them per CPU path. The portable path
// is the reference; every vector path computes exactly what it does: the same 64-bit
// products, the same wrapping sums (whose order then does not matter), the same rounding and
// saturation. The modulations (sbr/sbr_qmf_fft.h) are one algorithm over lanes: the portable
// path runs it slot by slot, the vector paths one slot to a lane.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "common/sbr_state.h"

namespace vedover {

inline constexpr int SBR_ANALYSIS_BATCH = 8;   // slots one analysis_transform call takes
inline constexpr int SBR_SYNTHESIS_BATCH = 8;  // slots one synthesis_transform call takes
inline constexpr int SBR_SYNTHESIS_RING = SBR_SYNTHESIS_HISTORY;  // the bank's values, 10 slots of 128

struct SbrKernels {
    const char *name;
    // The window of one analysis slot: x holds the last 320 core samples (Q15), newest first;
    // u gets the 64 windowed sums, 2^-3 of their units:
    //   u[n] = round(sum_j x[n + 64 j] * w[n + 64 j] / 2^34), saturated (j < 5,
    //          w = SBR_ANALYSIS_WINDOW)
    void (*analysis_window)(const int32_t *x, int32_t *u);
    // The analysis modulation of SBR_ANALYSIS_BATCH slots: u[s] (64 words) each slot's window,
    // out[s] (64 words) gets its 32 complex subband samples (re, im), 2^-7 PCM units, the
    // first `bands` of them computed and the rest zero:
    //   out[2k + i] = (re, im) of 1/16 sum_n u[n] e^(i pi/64 (k + 1/2)(2n - 1/2))
    // through the 32-point FFT of sbr/sbr_qmf_fft.h (its rounding and working range), at 8
    // times the outputs' scale, or where any slot of the batch reaches the working range
    // there, at the scale the batch's largest |u| allows: the batch is part of the definition.
    void (*analysis_transform)(const int32_t *const *u, int32_t *const *out, int bands);
    // The synthesis modulation of SBR_SYNTHESIS_BATCH slots: in[s] (128 words) each slot's 64
    // complex subband samples (2^-7 PCM units), v[s] (128 words) gets its 128 new values, four
    // times the bank's:
    //   v[n] = 2 sum_k Re(X_k e^(i pi/128 (k + 1/2)(2n - 255))),  n < 128
    // through two 64-point DCT-IVs, each a 32-point FFT (sbr/sbr_qmf_fft.h), at half the
    // precision where any slot of the batch reaches the working range.
    void (*synthesis_transform)(const int32_t *const *in, int32_t *const *v);
    // Its window for one slot: ring the bank's SBR_SYNTHESIS_RING values, whose newest slot
    // starts at `newest` (a multiple of 128) and whose older slots follow it, wrapping at the
    // ring's end; out 64 samples, Q15. With v[i] = ring[(newest + i) % SBR_SYNTHESIS_RING]:
    //   out[n] = round(sum_i (v[256 i + n] c[128 i + n] + v[256 i + 192 + n] c[128 i + 64 + n])
    //            / 2^30), saturated (i < 5, c = SBR_QMF_WINDOW)
    void (*synthesis_window)(const int32_t *ring, int32_t newest, int32_t *out);
};

// The ten runs of 64 values the synthesis window reads (v[256 i] and v[256 i + 192], i < 5):
// none wraps, since each starts at a multiple of 64 of the ring. newest is below the ring's
// size, so each start passes its end at most once.
inline void synthesis_window_taps(const int32_t *ring, int32_t newest, const int32_t *taps[10]) {
    static_assert(256 * 4 + 192 < SBR_SYNTHESIS_RING, "a tap passes the ring's end at most once");
    for (int i = 0; i < 5; ++i) {
        const int32_t a = newest + 256 * i, b = a + 192;
        taps[2 * i] = ring + (a < SBR_SYNTHESIS_RING ? a : a - SBR_SYNTHESIS_RING);
        taps[2 * i + 1] = ring + (b < SBR_SYNTHESIS_RING ? b : b - SBR_SYNTHESIS_RING);
    }
}

// Each path's record; a path this build has no code for gives the best one below it.
const SbrKernels &sbr_kernels_for(CpuPath path);

extern const SbrKernels SBR_KERNELS_C;
#if defined(__x86_64__)
extern const SbrKernels SBR_KERNELS_SSE41;
extern const SbrKernels SBR_KERNELS_AVX2;
extern const SbrKernels SBR_KERNELS_AVX512;
#endif
#if defined(__aarch64__)
extern const SbrKernels SBR_KERNELS_NEON;
#endif

}  // namespace vedover
