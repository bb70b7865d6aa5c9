// SPDX-License-Identifier: BSD-2-Clause
// The NEON HF generation and adjustment kernels: four bands at a time, their complex samples
// split into real and imaginary parts by the interleaving loads (vld2q), the 64-bit products
// of the portable kernels two to an instruction (their sums wrapping alike). The rounding
// shifts (vrshl, vrshr) round halves up without overflow and the narrowing (vqmovn) saturates,
// as round_shift64 does; the bands past the last four take the portable code.
#if defined(__aarch64__)

#include <arm_neon.h>

#include "common/arith.h"
#include "sbr/sbr_adjust_kernels.h"
#include "tables/sbr_adjust_tables.h"

namespace vedover {

namespace {

// 64-bit values of two halves, each divided by 2^29 rounded (halves up) and saturated to 32 bits
inline int32x4_t narrow29(int64x2_t lo, int64x2_t hi) {
    return vqmovn_high_s64(vqmovn_s64(vrshrq_n_s64(lo, 29)), vrshrq_n_s64(hi, 29));
}

// the complex products c x of four bands added to (re, im), two bands to a half
struct Wide4 {
    int64x2_t lo, hi;
};

inline void mac(Wide4 &acc, int32x4_t a, int32x4_t b) {
    acc.lo = vmlal_s32(acc.lo, vget_low_s32(a), vget_low_s32(b));
    acc.hi = vmlal_high_s32(acc.hi, a, b);
}

inline void msu(Wide4 &acc, int32x4_t a, int32x4_t b) {
    acc.lo = vmlsl_s32(acc.lo, vget_low_s32(a), vget_low_s32(b));
    acc.hi = vmlsl_high_s32(acc.hi, a, b);
}

inline void cmac4(Wide4 &re, Wide4 &im, int32x4x2_t x, int32x4_t cr, int32x4_t ci) {
    mac(re, cr, x.val[0]);
    msu(re, ci, x.val[1]);
    mac(im, cr, x.val[1]);
    mac(im, ci, x.val[0]);
}

void generate_patch_neon(const int32_t *x, int32_t *y, int slots, int bands, const int32_t (*coef)[4]) {
    int b = 0;
    for (; b + 4 <= bands; b += 4) {
        // (c0r, c0i, c1r, c1i) of four bands, one part to a vector
        const int32x4x4_t c = vld4q_s32(coef[b]);
        for (int s = 0; s < slots; ++s) {
            const int32_t *x0 = x + s * SBR_LOW_ROW + 2 * b;
            const int32x4x2_t v0 = vld2q_s32(x0), v1 = vld2q_s32(x0 - SBR_LOW_ROW), v2 = vld2q_s32(x0 - 2 * SBR_LOW_ROW);
            Wide4 re{vshll_n_s32(vget_low_s32(v0.val[0]), 29), vshll_high_n_s32(v0.val[0], 29)};
            Wide4 im{vshll_n_s32(vget_low_s32(v0.val[1]), 29), vshll_high_n_s32(v0.val[1], 29)};
            cmac4(re, im, v1, c.val[0], c.val[1]);
            cmac4(re, im, v2, c.val[2], c.val[3]);
            int32x4x2_t out;
            out.val[0] = narrow29(re.lo, re.hi);
            out.val[1] = narrow29(im.lo, im.hi);
            vst2q_s32(y + s * SBR_HIGH_ROW + 2 * b, out);
        }
    }
    if (b < bands) SBR_ADJUST_KERNELS_C.generate_patch(x + 2 * b, y + 2 * b, slots, bands - b, coef + b);
}

// slot s of four bands from band b on, each part shifted down by its band's shift (negated)
inline int32x4x2_t low_row(const int32_t *x, int s, int b, int32x4_t down) {
    int32x4x2_t v = vld2q_s32(x + s * SBR_LOW_ROW + 2 * b);
    v.val[0] = vshlq_s32(v.val[0], down);
    v.val[1] = vshlq_s32(v.val[1], down);
    return v;
}

// re += re(a conj(b)), im += im(a conj(b)) of four bands
inline void conj_mac4(Wide4 &re, Wide4 &im, int32x4x2_t a, int32x4x2_t b) {
    mac(re, a.val[0], b.val[0]);
    mac(re, a.val[1], b.val[1]);
    mac(im, a.val[1], b.val[0]);
    msu(im, a.val[0], b.val[1]);
}

inline void store4(int64_t (*lag)[5], int j, Wide4 v) {
    lag[0][j] = vgetq_lane_s64(v.lo, 0);
    lag[1][j] = vgetq_lane_s64(v.lo, 1);
    lag[2][j] = vgetq_lane_s64(v.hi, 0);
    lag[3][j] = vgetq_lane_s64(v.hi, 1);
}

void lag_sums_neon(const int32_t *x, int bands, const int32_t *shift, int64_t (*lag)[5]) {
    int b = 0;
    for (; b + 4 <= bands; b += 4) {
        const int32x4_t down = vnegq_s32(vld1q_s32(shift + b));
        const int64x2_t zero = vdupq_n_s64(0);
        Wide4 r02{zero, zero}, i02 = r02, r12 = r02, i12 = r02, r22 = r02;
        int32x4x2_t x2 = low_row(x, 0, b, down), x1 = low_row(x, 1, b, down);
        for (int n = 0; n < SBR_LOW_SLOTS - 2; ++n) {
            const int32x4x2_t x0 = low_row(x, n + 2, b, down);
            conj_mac4(r02, i02, x0, x2);
            conj_mac4(r12, i12, x1, x2);
            mac(r22, x2.val[0], x2.val[0]);
            mac(r22, x2.val[1], x2.val[1]);
            x2 = x1;
            x1 = x0;
        }
        store4(lag + b, 0, r02);
        store4(lag + b, 1, i02);
        store4(lag + b, 2, r12);
        store4(lag + b, 3, i12);
        store4(lag + b, 4, r22);
    }
    if (b < bands) SBR_ADJUST_KERNELS_C.lag_sums(x + 2 * b, bands - b, shift + b, lag + b);
}

void band_peaks_neon(const int32_t *y, int row, int slots, int bands, uint32_t *peak) {
    int b = 0;
    for (; b + 4 <= bands; b += 4) {
        uint32x4_t top = vdupq_n_u32(0);
        for (int s = 0; s < slots; ++s) {
            // vabsq keeps INT32_MIN, which read unsigned is its magnitude 2^31
            const int32x4x2_t v = vld2q_s32(y + s * row + 2 * b);
            top = vmaxq_u32(top, vreinterpretq_u32_s32(vabsq_s32(v.val[0])));
            top = vmaxq_u32(top, vreinterpretq_u32_s32(vabsq_s32(v.val[1])));
        }
        vst1q_u32(peak + b, top);
    }
    if (b < bands) SBR_ADJUST_KERNELS_C.band_peaks(y + 2 * b, row, slots, bands - b, peak + b);
}

// the two passes of lag_sums and band_peaks, one after the other
void lag_sums_peaks_neon(const int32_t *x, int bands, int64_t (*lag)[5], uint32_t *peak) {
    const int32_t no_shift[SBR_ANALYSIS_BANDS] = {};
    lag_sums_neon(x, bands, no_shift, lag);
    band_peaks_neon(x, SBR_LOW_ROW, SBR_LOW_SLOTS, bands, peak);
}

void band_sums_neon(const int32_t *y, int slots, int bands, const int32_t *shift, int64_t *sum) {
    int b = 0;
    for (; b + 4 <= bands; b += 4) {
        const int32x4_t down = vnegq_s32(vld1q_s32(shift + b));
        Wide4 acc{vdupq_n_s64(0), vdupq_n_s64(0)};
        for (int s = 0; s < slots; ++s) {
            const int32x4x2_t v = vld2q_s32(y + s * SBR_HIGH_ROW + 2 * b);
            const int32x4_t re = vshlq_s32(v.val[0], down), im = vshlq_s32(v.val[1], down);
            mac(acc, re, re);
            mac(acc, im, im);
        }
        vst1q_s64(sum + b, acc.lo);
        vst1q_s64(sum + b + 2, acc.hi);
    }
    if (b < bands) SBR_ADJUST_KERNELS_C.band_sums(y + 2 * b, slots, bands - b, shift + b, sum + b);
}

void band_peaks_sums_neon(const int32_t *y, int slots, int bands, uint32_t *peak, int64_t *sum) {
    int b = 0;
    for (; b + 4 <= bands; b += 4) {
        uint32x4_t top = vdupq_n_u32(0);
        Wide4 acc{vdupq_n_s64(0), vdupq_n_s64(0)};
        for (int s = 0; s < slots; ++s) {
            const int32x4x2_t v = vld2q_s32(y + s * SBR_HIGH_ROW + 2 * b);
            top = vmaxq_u32(top, vreinterpretq_u32_s32(vabsq_s32(v.val[0])));
            top = vmaxq_u32(top, vreinterpretq_u32_s32(vabsq_s32(v.val[1])));
            mac(acc, v.val[0], v.val[0]);
            mac(acc, v.val[1], v.val[1]);
        }
        vst1q_u32(peak + b, top);
        vst1q_s64(sum + b, acc.lo);
        vst1q_s64(sum + b + 2, acc.hi);
    }
    if (b < bands) SBR_ADJUST_KERNELS_C.band_peaks_sums(y + 2 * b, slots, bands - b, peak + b, sum + b);
}

// x * mant of four bands, each divided by 2^shift (1..62; given negated and widened, two bands
// to a half) rounded halves up, saturated to 32 bits
inline int32x4_t scale4(int32x4_t x, int32x4_t mant, int64x2_t down_lo, int64x2_t down_hi) {
    const int64x2_t lo = vrshlq_s64(vmull_s32(vget_low_s32(x), vget_low_s32(mant)), down_lo);
    const int64x2_t hi = vrshlq_s64(vmull_high_s32(x, mant), down_hi);
    return vqmovn_high_s64(vqmovn_s64(lo), hi);
}

// x + sine * phase of four bands, saturated to 32 bits
inline int32x4_t add_sine4(int32x4_t x, int32x4_t sine, int32x4_t phase) {
    const int64x2_t lo = vmlal_s32(vmovl_s32(vget_low_s32(x)), vget_low_s32(sine), vget_low_s32(phase));
    const int64x2_t hi = vmlal_high_s32(vmovl_high_s32(x), sine, phase);
    return vqmovn_high_s64(vqmovn_s64(lo), hi);
}

void adjust_slot_neon(int32_t *y, const SbrSlotLevels &lv, int bands, int32_t noise_index, int32_t phase_re,
                      int32_t im_phase) {
    // the sinusoid's imaginary phase: im_phase for bands m and m + 2 (m a multiple of 4), its
    // opposite for m + 1 and m + 3
    const int32_t im_phases[4] = {im_phase, -im_phase, im_phase, -im_phase};
    const int32x4_t sine_phase_re = vdupq_n_s32(phase_re), sine_phase_im = vld1q_s32(im_phases);
    int32_t wrapped[8];
    int m = 0;
    for (; m + 4 <= bands; m += 4) {
        const int32_t n = (noise_index + m) & (SBR_NOISE_TABLE_SIZE - 1);
        const int32_t *w = SBR_NOISE_TABLE[n];
        if (n + 4 > SBR_NOISE_TABLE_SIZE) {  // the four entries wrap round the table's end
            for (int i = 0; i < 4; ++i) {
                wrapped[2 * i] = SBR_NOISE_TABLE[(n + i) & (SBR_NOISE_TABLE_SIZE - 1)][0];
                wrapped[2 * i + 1] = SBR_NOISE_TABLE[(n + i) & (SBR_NOISE_TABLE_SIZE - 1)][1];
            }
            w = wrapped;
        }
        const int32x4x2_t x = vld2q_s32(y + 2 * m), wv = vld2q_s32(w);
        const int32x4_t gain = vld1q_s32(lv.gain + m), noise = vld1q_s32(lv.noise + m), sine = vld1q_s32(lv.sine + m);
        const int32x4_t gain_down = vnegq_s32(vld1q_s32(lv.gain_shift + m));
        const int32x4_t noise_down = vnegq_s32(vld1q_s32(lv.noise_shift + m));
        const int64x2_t g_lo = vmovl_s32(vget_low_s32(gain_down)), g_hi = vmovl_high_s32(gain_down);
        const int64x2_t n_lo = vmovl_s32(vget_low_s32(noise_down)), n_hi = vmovl_high_s32(noise_down);
        const int32x4_t re = vqaddq_s32(scale4(x.val[0], gain, g_lo, g_hi), scale4(wv.val[0], noise, n_lo, n_hi));
        const int32x4_t im = vqaddq_s32(scale4(x.val[1], gain, g_lo, g_hi), scale4(wv.val[1], noise, n_lo, n_hi));
        int32x4x2_t out;
        out.val[0] = add_sine4(re, sine, sine_phase_re);
        out.val[1] = add_sine4(im, sine, sine_phase_im);
        vst2q_s32(y + 2 * m, out);
    }
    for (; m < bands; ++m) sbr_adjust_band(y, lv, m, noise_index, phase_re, im_phase);
}

}  // namespace

const SbrAdjustKernels SBR_ADJUST_KERNELS_NEON{"neon", generate_patch_neon, lag_sums_neon,
                                               lag_sums_peaks_neon, band_peaks_neon, band_sums_neon,
                                               band_peaks_sums_neon, adjust_slot_neon};

}  // namespace vedover

#endif
