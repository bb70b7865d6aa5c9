// SPDX-License-Identifier: BSD-2-Clause
// The portable SBR filterbank kernels: the reference for every vector path.
#include "common/arith.h"
#include "sbr/sbr_kernels.h"
#include "tables/sbr_qmf_tables.h"

namespace vedover {

namespace {

int64_t dot(const int32_t *a, const int32_t *b, int n) {
    int64_t acc = 0;
    for (int i = 0; i < n; ++i) acc = mac64(acc, a[i], b[i]);
    return acc;
}

void analysis_slot(const int32_t *x, int32_t *out, int bands) {
    int32_t u[64];
    for (int n = 0; n < 64; ++n) {
        int64_t acc = 0;
        for (int j = 0; j < 5; ++j) acc = mac64(acc, x[n + 64 * j], SBR_ANALYSIS_WINDOW[n + 64 * j]);
        u[n] = round_shift64(acc, 34);
    }
    for (int r = 0; r < 2 * bands; ++r) out[r] = round_shift64(dot(u, SBR_ANALYSIS_MATRIX[r], 64), 35);
    for (int r = 2 * bands; r < 64; ++r) out[r] = 0;
}

void synthesis_transform(const int32_t *in, int32_t *v, int bands) {
    for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s)
        for (int n = 0; n < 128; ++n)
            v[128 * s + n] = round_shift64(dot(in + 128 * s, SBR_SYNTHESIS_MATRIX[n], 2 * bands), 32);
}

void synthesis_window(const int32_t *v, int32_t *out) {
    for (int n = 0; n < 64; ++n) {
        int64_t acc = 0;
        for (int i = 0; i < 5; ++i) {
            acc = mac64(acc, v[256 * i + n], SBR_QMF_WINDOW[128 * i + n]);
            acc = mac64(acc, v[256 * i + 192 + n], SBR_QMF_WINDOW[128 * i + 64 + n]);
        }
        out[n] = round_shift64(acc, 28);
    }
}

}  // namespace

const SbrKernels SBR_KERNELS_C = {"c", analysis_slot, synthesis_transform, synthesis_window};

const SbrKernels &sbr_kernels_for(CpuPath path) {
#if defined(__x86_64__)
    if (path >= CPU_PATH_AVX2) return SBR_KERNELS_AVX2;
    if (path >= CPU_PATH_SIMD) return SBR_KERNELS_SSE41;
#elif defined(__aarch64__)
    if (path >= CPU_PATH_SIMD) return SBR_KERNELS_NEON;
#endif
    (void)path;
    return SBR_KERNELS_C;
}

}  // namespace vedover
