// SPDX-License-Identifier: BSD-2-Clause
// The portable SBR filterbank kernels: the reference for every vector path.
#include "common/arith.h"
#include "sbr/sbr_kernels.h"
#include "sbr/sbr_qmf_fft.h"
#include "tables/sbr_qmf_tables.h"

namespace vedover {

namespace {

// One lane: the slot itself.
struct ScalarLanes {
    using T = int32_t;
    int32_t clip = 0;
    static constexpr int LANES = 1;
    static void load4(const int32_t *const *rows, int at, T out[4]) {
        for (int i = 0; i < 4; ++i) out[i] = rows[0][at + i];
    }
    static void store4(int32_t *const *rows, int at, const T in[4]) {
        for (int i = 0; i < 4; ++i) rows[0][at + i] = in[i];
    }
    static T zero() { return 0; }
    static T add(T a, T b) { return wrap_add(a, b); }
    static T sub(T a, T b) { return wrap_sub(a, b); }
    static T neg(T a) { return wrap_neg(a); }
    T limit(T a) {
        const T r = limit32(a, qmf_fft::SBR_QMF_WORK_LIMIT);
        clip |= r ^ a;
        return r;
    }
    T limit_input(T a) {
        const T r = limit32(a, qmf_fft::SBR_QMF_INPUT_LIMIT);
        clip |= r ^ a;
        return r;
    }
    bool clipped() const { return clip != 0; }
    template <int S>
    static T dot2(T a, int32_t x, T b, int32_t y) {
        return round_shift64_low(mac64(mac64(0, a, x), b, y), S);
    }
    template <int S>
    static T dot4(T a, int32_t x, T b, int32_t y, T c, int32_t z, T d, int32_t w) {
        return round_shift64_low(mac64(mac64(mac64(mac64(0, a, x), b, y), c, z), d, w), S);
    }
};

void analysis_window(const int32_t *x, int32_t *u) {
    for (int n = 0; n < 64; ++n) {
        int64_t acc = 0;
        for (int j = 0; j < 5; ++j) acc = mac64(acc, x[n + 64 * j], SBR_ANALYSIS_WINDOW[n + 64 * j]);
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
