// SPDX-License-Identifier: BSD-2-Clause
// The portable SBR filterbank kernels: the reference for every vector path.
#include "common/arith.h"
#include "sbr/sbr_kernels.h"
#include "sbr/sbr_qmf_fft.h"
#include "sbr/sbr_qmf_scalar.h"
#include "tables/sbr_qmf_tables.h"

namespace vedover {

namespace {

using qmf_fft::ScalarLanes;

// Each output is a sum of five products whose inputs lie 64 words apart, so x must hold 320 words:
// u[0] draws on x[0], x[64], x[128], x[192] and x[256].
void analysis_window(const int32_t *x, int32_t *u) {
    for (int n = 0; n < 64; ++n) {
        int64_t acc = 0;
        for (int j = 0; j < 5; ++j) acc = mac64(acc, x[n + 64 * j], SBR_ANALYSIS_WINDOW[n + 64 * j]);
        // Rounding comes once, after all five products, so no partial sum loses bits.
        u[n] = round_shift64(acc, 34);
    }
}

void analysis_transform(const int32_t *const *u, int32_t *const *out, int bands) {
    qmf_fft::analysis_batch<ScalarLanes>(u, out, bands, SBR_ANALYSIS_BATCH);
}

void synthesis_transform(const int32_t *const *in, int32_t *const *v) {
    qmf_fft::synthesis_batch<ScalarLanes>(in, v, SBR_SYNTHESIS_BATCH);
}

void synthesis_window(const int32_t *ring, int32_t newest, int32_t *out) {
    const int32_t *taps[10];
    // Each of the ten pointers is read for 64 words. Even taps meet the first half of a 128-word
    // block of the window, odd taps the second half.
    synthesis_window_taps(ring, newest, taps);
    for (int n = 0; n < 64; ++n) {
        int64_t acc = 0;
        for (int i = 0; i < 5; ++i) {
            acc = mac64(acc, taps[2 * i][n], SBR_QMF_WINDOW[128 * i + n]);
            acc = mac64(acc, taps[2 * i + 1][n], SBR_QMF_WINDOW[128 * i + 64 + n]);
        }
        out[n] = round_shift64(acc, 30);
    }
}

}  // namespace

const SbrKernels SBR_KERNELS_C = {"c", analysis_window, analysis_transform, synthesis_transform, synthesis_window};

// The tests must run from the highest path down: each is a lower bound, so a path of
// CPU_PATH_AVX512 would also pass the CPU_PATH_SIMD test.
const SbrKernels &sbr_kernels_for(CpuPath path) {
#if defined(__x86_64__)
    if (path >= CPU_PATH_AVX512) return SBR_KERNELS_AVX512;
    if (path >= CPU_PATH_AVX2) return SBR_KERNELS_AVX2;
    if (path >= CPU_PATH_SIMD) return SBR_KERNELS_SSE41;
#elif defined(__aarch64__)
    if (path >= CPU_PATH_SIMD) return SBR_KERNELS_NEON;
#endif
    (void)path;
    return SBR_KERNELS_C;
}

}  // namespace vedover
