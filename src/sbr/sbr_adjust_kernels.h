// SPDX-License-Identifier: BSD-2-Clause
// The inner loops of HF generation and adjustment, one record of them per CPU path: the
// prediction filter that makes the high band of a patch, and a slot's gains, noise floor and
// sinusoids applied to it. The portable path is the reference; every
// vector path computes exactly what it does (the same 64-bit products, rounding and
// saturation).
#pragma once

#include <cstdint>

#include "common/arith.h"
#include "common/cpu.h"
#include "common/sbr_state.h"
#include "tables/sbr_adjust_tables.h"

namespace vedover {

// One slot's levels per band m (k = kx + m): a multiplier is a mantissa and a right shift of
// 1 to 62 bits, x * a = round(x * mant / 2^shift).
struct SbrSlotLevels {
    int32_t gain[SBR_QMF_BANDS], gain_shift[SBR_QMF_BANDS];
    int32_t noise[SBR_QMF_BANDS], noise_shift[SBR_QMF_BANDS];  // for the samples of the noise table
    int32_t sine[SBR_QMF_BANDS];                               // the sinusoid's amplitude
};

inline constexpr int SBR_LOW_ROW = 2 * SBR_ANALYSIS_BANDS;  // int32 per slot of x_low
inline constexpr int SBR_HIGH_ROW = 2 * SBR_QMF_BANDS;     // int32 per slot of y

struct SbrAdjustKernels {
    const char *name;
    // `bands` neighbouring bands of one patch over `slots` slots: x the low band's first
    // sample (re, im) of the first slot (rows of SBR_LOW_ROW, the two slots before it read
    // too), y the high band's (rows of SBR_HIGH_ROW, apart from x); coef per band (c0 re,
    // c0 im, c1 re, c1 im), Q29:
    //   y[s] = round((x[s] 2^29 + c0 x[s - 1] + c1 x[s - 2]) / 2^29), saturated
    // (complex products; the sums of the 64-bit products wrap).
    void (*generate_patch)(const int32_t *x, int32_t *y, int slots, int bands, const int32_t (*coef)[4]);
    // y: `bands` complex samples (re, im) of one slot, from band kx on, adjusted in place:
    //   y = sat(sat(sat(y * gain) + sat(w * noise)) + sine * phase)
    // (products rounded, halves up; sat: to 32 bits), w the noise table's entry
    // (noise_index + m) mod 512, phase (phase_re, +-phase_im), the sign of phase_im that of
    // band m = 0 (im_phase) and alternating from there.
    // The lag sums of the covariance of `bands` neighbouring low bands over the frame's
    // SBR_LOW_SLOTS slots: x band 0's sample of slot 0 (rows of SBR_LOW_ROW); each sample
    // shifted down by its band's shift (0..31, arithmetically) first; per band, over
    // n = 0 .. SBR_LOW_SLOTS - 3, wrapping at 64 bits:
    //   lag[b] = {re, im of sum x[n + 2] conj(x[n]), re, im of sum x[n + 1] conj(x[n]), sum |x[n]|^2}
    void (*lag_sums)(const int32_t *x, int bands, const int32_t *shift, int64_t (*lag)[5]);
    // The lag sums of unshifted samples (every shift 0) with each band's peak over the
    // SBR_LOW_SLOTS slots, as band_peaks gives it, in one pass; bands at most SBR_ANALYSIS_BANDS.
    void (*lag_sums_peaks)(const int32_t *x, int bands, int64_t (*lag)[5], uint32_t *peak);
    // The energy estimate's two passes over `slots` slots of `bands` bands of the high band (y
    // the first slot's first sample, rows of SBR_HIGH_ROW). peak[b]: the largest magnitude of
    // band b's parts, as uint32 (2^31 for INT32_MIN); sum[b]: the sum of re^2 + im^2 of band b,
    // each part shifted down by shift[b] (0..31, arithmetically) first, wrapping at 64 bits.
    // band_peaks takes rows of `row` int32 (the low band's too).
    void (*band_peaks)(const int32_t *y, int row, int slots, int bands, uint32_t *peak);
    void (*band_sums)(const int32_t *y, int slots, int bands, const int32_t *shift, int64_t *sum);
    // Both in one pass, the sums unshifted (band_sums with every shift 0), rows of SBR_HIGH_ROW.
    void (*band_peaks_sums)(const int32_t *y, int slots, int bands, uint32_t *peak, int64_t *sum);
    void (*adjust_slot)(int32_t *y, const SbrSlotLevels &levels, int bands, int32_t noise_index, int32_t phase_re,
                        int32_t im_phase);
};

// One band and slot of the portable generation kernel (the vector kernels' last bands too).
inline void sbr_generate_sample(const int32_t *x0, int32_t *y, const int32_t *coef) {
    const int32_t *x1 = x0 - SBR_LOW_ROW, *x2 = x0 - 2 * SBR_LOW_ROW;
    const int32_t c0r = coef[0], c0i = coef[1], c1r = coef[2], c1i = coef[3];
    int64_t re = static_cast<int64_t>(x0[0]) * (int64_t{1} << 29);
    int64_t im = static_cast<int64_t>(x0[1]) * (int64_t{1} << 29);
    re = msu64(mac64(re, c0r, x1[0]), c0i, x1[1]);
    im = mac64(mac64(im, c0r, x1[1]), c0i, x1[0]);
    re = msu64(mac64(re, c1r, x2[0]), c1i, x2[1]);
    im = mac64(mac64(im, c1r, x2[1]), c1i, x2[0]);
    y[0] = round_shift64(re, 29);
    y[1] = round_shift64(im, 29);
}

// Band m of the portable adjustment kernel (the vector kernels' last bands too).
inline void sbr_adjust_band(int32_t *y, const SbrSlotLevels &lv, int m, int32_t noise_index, int32_t phase_re,
                            int32_t im_phase) {
    const auto scale = [](int32_t x, int32_t mant, int32_t shift) {
        return round_shift64(static_cast<int64_t>(x) * mant, shift);
    };
    const auto add_sine = [](int32_t x, int32_t sine, int32_t phase) {
        const int64_t v = static_cast<int64_t>(x) + static_cast<int64_t>(sine) * phase;
        return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
    };
    const int32_t *w = SBR_NOISE_TABLE[(noise_index + m) & (SBR_NOISE_TABLE_SIZE - 1)];
    const int32_t re = sat_add(scale(y[2 * m], lv.gain[m], lv.gain_shift[m]), scale(w[0], lv.noise[m], lv.noise_shift[m]));
    const int32_t im = sat_add(scale(y[2 * m + 1], lv.gain[m], lv.gain_shift[m]), scale(w[1], lv.noise[m], lv.noise_shift[m]));
    y[2 * m] = add_sine(re, lv.sine[m], phase_re);
    y[2 * m + 1] = add_sine(im, lv.sine[m], (m & 1) ? -im_phase : im_phase);
}

// Each path's record; a path this build has no code for gives the best one below it.
const SbrAdjustKernels &sbr_adjust_kernels_for(CpuPath path);

extern const SbrAdjustKernels SBR_ADJUST_KERNELS_C;
#if defined(__x86_64__)
extern const SbrAdjustKernels SBR_ADJUST_KERNELS_SSE41;
extern const SbrAdjustKernels SBR_ADJUST_KERNELS_AVX2;
#endif
#if defined(__aarch64__)
extern const SbrAdjustKernels SBR_ADJUST_KERNELS_NEON;
#endif

}  // namespace vedover
