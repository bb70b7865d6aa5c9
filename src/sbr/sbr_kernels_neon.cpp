// SPDX-License-Identifier: BSD-2-Clause
// NEON kernels of the SBR filterbanks. The windows: the 64-bit sums of 32 x 32-bit products
// of the portable kernels, two products to an instruction (vmlal_s32); sums wrap at 64 bits in
// both, so their order does not change a bit, and they are rounded and saturated in registers
// as the portable helpers do. The modulations: the portable algorithm (sbr/sbr_qmf_fft.h) with one slot to each
// 32-bit lane, 4 at once.
#if defined(__aarch64__)

#include <arm_neon.h>

#include "common/arith.h"
#include "sbr/sbr_kernels.h"
#include "sbr/sbr_qmf_fft.h"
#include "tables/sbr_qmf_tables.h"

namespace vedover {

namespace {

// rows r0..r3 (4 words each) into columns: out[i] = (r0[i], r1[i], r2[i], r3[i])
inline void transpose4(int32x4_t r0, int32x4_t r1, int32x4_t r2, int32x4_t r3, int32x4_t out[4]) {
    const int32x4x2_t p = vtrnq_s32(r0, r1), q = vtrnq_s32(r2, r3);
    out[0] = vcombine_s32(vget_low_s32(p.val[0]), vget_low_s32(q.val[0]));
    out[1] = vcombine_s32(vget_low_s32(p.val[1]), vget_low_s32(q.val[1]));
    out[2] = vcombine_s32(vget_high_s32(p.val[0]), vget_high_s32(q.val[0]));
    out[3] = vcombine_s32(vget_high_s32(p.val[1]), vget_high_s32(q.val[1]));
}

// the 64-bit sums of lanes 0, 1 (lo) and 2, 3 (hi) divided by 2^S, rounded, their low 32 bits
template <int S>
inline int32x4_t round_lanes(int64x2_t lo, int64x2_t hi) {
    const int64x2_t half = vdupq_n_s64(int64_t{1} << (S - 1));
    return vcombine_s32(vshrn_n_s64(vaddq_s64(lo, half), S), vshrn_n_s64(vaddq_s64(hi, half), S));
}

struct NeonLanes {
    using T = int32x4_t;
    int32x4_t clip = vdupq_n_s32(0);
    static constexpr int LANES = 4;
    static void load4(const int32_t *const *rows, int at, T out[4]) {
        transpose4(vld1q_s32(rows[0] + at), vld1q_s32(rows[1] + at), vld1q_s32(rows[2] + at), vld1q_s32(rows[3] + at),
                   out);
    }
    static void store4(int32_t *const *rows, int at, const T in[4]) {
        T out[4];
        transpose4(in[0], in[1], in[2], in[3], out);
        for (int i = 0; i < 4; ++i) vst1q_s32(rows[i] + at, out[i]);
    }
    static void load8(const int32_t *const *rows, int at, T out[8]) {
        load4(rows, at, out);
        load4(rows, at + 4, out + 4);
    }
    static void store8(int32_t *const *rows, int at, const T in[8]) {
        store4(rows, at, in);
        store4(rows, at + 4, in + 4);
    }
    static T zero() { return vdupq_n_s32(0); }
    static T add(T a, T b) { return vaddq_s32(a, b); }
    static T sub(T a, T b) { return vsubq_s32(a, b); }
    static T neg(T a) { return vsubq_s32(vdupq_n_s32(0), a); }
    T limit(T a) {
        const T r = vminq_s32(vmaxq_s32(a, vdupq_n_s32(-qmf_fft::SBR_QMF_WORK_LIMIT)), vdupq_n_s32(qmf_fft::SBR_QMF_WORK_LIMIT));
        clip = vorrq_s32(clip, veorq_s32(r, a));
        return r;
    }
    T limit_input(T a) {
        const T r = vminq_s32(vmaxq_s32(a, vdupq_n_s32(-qmf_fft::SBR_QMF_INPUT_LIMIT)), vdupq_n_s32(qmf_fft::SBR_QMF_INPUT_LIMIT));
        clip = vorrq_s32(clip, veorq_s32(r, a));
        return r;
    }
    bool clipped() const { return vmaxvq_u32(vreinterpretq_u32_s32(clip)) != 0; }
    static T widest(T acc, T x) {
        return vreinterpretq_s32_u32(vmaxq_u32(vreinterpretq_u32_s32(acc), vreinterpretq_u32_s32(vabsq_s32(x))));
    }
    static bool within(T acc, uint32_t bound) { return vmaxvq_u32(vreinterpretq_u32_s32(acc)) <= bound; }
    template <int S>
    static T dot2(T a, int32_t x, T b, int32_t y) {
        const int32x4_t vx = vdupq_n_s32(x), vy = vdupq_n_s32(y);
        const int64x2_t lo = vmlal_s32(vmull_s32(vget_low_s32(a), vget_low_s32(vx)), vget_low_s32(b), vget_low_s32(vy));
        const int64x2_t hi = vmlal_high_s32(vmull_high_s32(a, vx), b, vy);
        return round_lanes<S>(lo, hi);
    }
    template <int S>
    static T dot4(T a, int32_t x, T b, int32_t y, T c, int32_t z, T d, int32_t w) {
        const int32x4_t vx = vdupq_n_s32(x), vy = vdupq_n_s32(y), vz = vdupq_n_s32(z), vw = vdupq_n_s32(w);
        int64x2_t lo = vmull_s32(vget_low_s32(a), vget_low_s32(vx));
        lo = vmlal_s32(lo, vget_low_s32(b), vget_low_s32(vy));
        lo = vmlal_s32(lo, vget_low_s32(c), vget_low_s32(vz));
        lo = vmlal_s32(lo, vget_low_s32(d), vget_low_s32(vw));
        int64x2_t hi = vmull_high_s32(a, vx);
        hi = vmlal_high_s32(hi, b, vy);
        hi = vmlal_high_s32(hi, c, vz);
        hi = vmlal_high_s32(hi, d, vw);
        return round_lanes<S>(lo, hi);
    }
    template <int S>
    static T dot2_sub(T a, int32_t x, T b, int32_t y) {
        const int32x4_t vx = vdupq_n_s32(x), vy = vdupq_n_s32(y);
        const int64x2_t lo = vmlsl_s32(vmull_s32(vget_low_s32(a), vget_low_s32(vx)), vget_low_s32(b), vget_low_s32(vy));
        const int64x2_t hi = vmlsl_high_s32(vmull_high_s32(a, vx), b, vy);
        return round_lanes<S>(lo, hi);
    }
    template <int S>
    static T dot4_sub(T a, int32_t x, T b, int32_t y, T c, int32_t z, T d, int32_t w) {
        const int32x4_t vx = vdupq_n_s32(x), vy = vdupq_n_s32(y), vz = vdupq_n_s32(z), vw = vdupq_n_s32(w);
        int64x2_t lo = vmull_s32(vget_low_s32(a), vget_low_s32(vx));
        lo = vmlsl_s32(lo, vget_low_s32(b), vget_low_s32(vy));
        lo = vmlal_s32(lo, vget_low_s32(c), vget_low_s32(vz));
        lo = vmlsl_s32(lo, vget_low_s32(d), vget_low_s32(vw));
        int64x2_t hi = vmull_high_s32(a, vx);
        hi = vmlsl_high_s32(hi, b, vy);
        hi = vmlal_high_s32(hi, c, vz);
        hi = vmlsl_high_s32(hi, d, vw);
        return round_lanes<S>(lo, hi);
    }
};

// acc += a[0..3] * b[0..3], products of the low halves in one vector, of the high in another
inline void mac4(int64x2_t &lo, int64x2_t &hi, int32x4_t a, int32x4_t b) {
    lo = vmlal_s32(lo, vget_low_s32(a), vget_low_s32(b));
    hi = vmlal_high_s32(hi, a, b);
}

// round_shift64(v, S) of the four sums: the rounding shift (its half added beyond 64 bits, so
// it never wraps) and the saturating narrowing to 32 bits
template <int S>
void store_rounded4(int32_t *out, int64x2_t lo, int64x2_t hi) {
    vst1q_s32(out, vcombine_s32(vqmovn_s64(vrshrq_n_s64(lo, S)), vqmovn_s64(vrshrq_n_s64(hi, S))));
}

void analysis_window_neon(const int32_t *x, int32_t *u) {
    for (int n = 0; n < 64; n += 4) {
        int64x2_t lo = vdupq_n_s64(0), hi = vdupq_n_s64(0);
        for (int j = 0; j < 5; ++j) mac4(lo, hi, vld1q_s32(x + n + 64 * j), vld1q_s32(SBR_ANALYSIS_WINDOW + n + 64 * j));
        store_rounded4<34>(u + n, lo, hi);
    }
}

void analysis_transform_neon(const int32_t *const *u, int32_t *const *out, int bands) {
    qmf_fft::analysis_batch<NeonLanes>(u, out, bands, SBR_ANALYSIS_BATCH);
}

void synthesis_transform_neon(const int32_t *const *in, int32_t *const *v) {
    qmf_fft::synthesis_batch<NeonLanes>(in, v, SBR_SYNTHESIS_BATCH);
}

void synthesis_window_neon(const int32_t *ring, int32_t newest, int32_t *out) {
    const int32_t *taps[10];
    synthesis_window_taps(ring, newest, taps);
    for (int n = 0; n < 64; n += 4) {
        int64x2_t lo = vdupq_n_s64(0), hi = vdupq_n_s64(0);
        for (int i = 0; i < 5; ++i) {
            mac4(lo, hi, vld1q_s32(taps[2 * i] + n), vld1q_s32(SBR_QMF_WINDOW + 128 * i + n));
            mac4(lo, hi, vld1q_s32(taps[2 * i + 1] + n), vld1q_s32(SBR_QMF_WINDOW + 128 * i + 64 + n));
        }
        store_rounded4<30>(out + n, lo, hi);
    }
}

}  // namespace

const SbrKernels SBR_KERNELS_NEON = {"neon", analysis_window_neon, analysis_transform_neon, synthesis_transform_neon,
                                     synthesis_window_neon};

}  // namespace vedover

#endif
