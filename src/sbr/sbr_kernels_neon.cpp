// SPDX-License-Identifier: BSD-2-Clause
// NEON kernels of the SBR filterbanks: the 64-bit sums of 32 x 32-bit products of the
// portable kernels, two products to an instruction (vmlal_s32). Sums wrap at 64 bits in both,
// so their order does not change a bit; rounding and saturation are the portable helpers'.
#if defined(__aarch64__)

#include <arm_neon.h>

#include "common/arith.h"
#include "sbr/sbr_kernels.h"
#include "tables/sbr_qmf_tables.h"

namespace vedover {

namespace {

// acc += a[0..3] * b[0..3], products of the low halves in one vector, of the high in another
inline void mac4(int64x2_t &lo, int64x2_t &hi, int32x4_t a, int32x4_t b) {
    lo = vmlal_s32(lo, vget_low_s32(a), vget_low_s32(b));
    hi = vmlal_high_s32(hi, a, b);
}

int64_t dot_neon(const int32_t *a, const int32_t *b, int n) {
    int64x2_t lo = vdupq_n_s64(0), hi = vdupq_n_s64(0);
    for (int i = 0; i < n; i += 4) mac4(lo, hi, vld1q_s32(a + i), vld1q_s32(b + i));
    const int64x2_t s = vaddq_s64(lo, hi);
    return wrap_add64(vgetq_lane_s64(s, 0), vgetq_lane_s64(s, 1));
}

void store_rounded4(int32_t *out, int64x2_t lo, int64x2_t hi, int shift) {
    out[0] = round_shift64(vgetq_lane_s64(lo, 0), shift);
    out[1] = round_shift64(vgetq_lane_s64(lo, 1), shift);
    out[2] = round_shift64(vgetq_lane_s64(hi, 0), shift);
    out[3] = round_shift64(vgetq_lane_s64(hi, 1), shift);
}

void analysis_slot_neon(const int32_t *x, int32_t *out, int bands) {
    int32_t u[64];
    for (int n = 0; n < 64; n += 4) {
        int64x2_t lo = vdupq_n_s64(0), hi = vdupq_n_s64(0);
        for (int j = 0; j < 5; ++j) mac4(lo, hi, vld1q_s32(x + n + 64 * j), vld1q_s32(SBR_ANALYSIS_WINDOW + n + 64 * j));
        store_rounded4(u + n, lo, hi, 34);
    }
    for (int r = 0; r < 2 * bands; ++r) out[r] = round_shift64(dot_neon(u, SBR_ANALYSIS_MATRIX[r], 64), 35);
    for (int r = 2 * bands; r < 64; ++r) out[r] = 0;
}

void synthesis_transform_neon(const int32_t *in, int32_t *v, int bands) {
    for (int n = 0; n < 128; ++n) {
        const int32_t *row = SBR_SYNTHESIS_MATRIX[n];
        int64x2_t lo[SBR_SYNTHESIS_BATCH], hi[SBR_SYNTHESIS_BATCH];
        for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s) lo[s] = hi[s] = vdupq_n_s64(0);
        for (int j = 0; j < 2 * bands; j += 4) {
            const int32x4_t m = vld1q_s32(row + j);
            for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s) mac4(lo[s], hi[s], vld1q_s32(in + 128 * s + j), m);
        }
        for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s) {
            const int64x2_t sum = vaddq_s64(lo[s], hi[s]);
            v[128 * s + n] = round_shift64(wrap_add64(vgetq_lane_s64(sum, 0), vgetq_lane_s64(sum, 1)), 32);
        }
    }
}

void synthesis_window_neon(const int32_t *v, int32_t *out) {
    for (int n = 0; n < 64; n += 4) {
        int64x2_t lo = vdupq_n_s64(0), hi = vdupq_n_s64(0);
        for (int i = 0; i < 5; ++i) {
            mac4(lo, hi, vld1q_s32(v + 256 * i + n), vld1q_s32(SBR_QMF_WINDOW + 128 * i + n));
            mac4(lo, hi, vld1q_s32(v + 256 * i + 192 + n), vld1q_s32(SBR_QMF_WINDOW + 128 * i + 64 + n));
        }
        store_rounded4(out + n, lo, hi, 28);
    }
}

}  // namespace

const SbrKernels SBR_KERNELS_NEON = {"neon", analysis_slot_neon, synthesis_transform_neon, synthesis_window_neon};

}  // namespace vedover

#endif
