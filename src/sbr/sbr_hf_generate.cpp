// SPDX-License-Identifier: BSD-2-Clause
// HF generation of one channel for one frame.
#include "sbr/sbr_hf_generate.h"

#include "common/arith.h"
#include "common/pseudo_float.h"
#include "sbr/sbr_adjust_kernels.h"
#include "sbr/sbr_pfloat_steps.h"

namespace vedover {

namespace {

// Chirp factors in Q31.
constexpr int32_t BW_060 = 1288490189;      // 0.6
constexpr int32_t BW_075 = 1610612736;      // 0.75
constexpr int32_t BW_090 = 1932735283;      // 0.9
constexpr int32_t BW_098 = 2104533975;      // 0.98
constexpr int32_t BW_FLOOR = 33554432;      // 0.015625
constexpr int32_t BW_CEIL = 2139095040;     // 0.99609375

int32_t new_chirp(uint8_t last_mode, uint8_t mode) {
    switch (mode) {
    case 0: return last_mode == 1 ? BW_060 : 0;
    case 1: return last_mode == 0 ? BW_060 : BW_075;
    case 2: return BW_090;
    default: return BW_098;
    }
}

// a * b / 2^31, rounded, for Q31 factors
int32_t mul_q31(int32_t a, int32_t b) { return mul_shr_round(a, b, 31); }

// The shift that brings samples whose largest magnitude is `peak` below 2^27.
int32_t shift_of(uint32_t peak) {
    const int32_t top = peak ? pf_top_bit(peak) : 0;
    return top > 26 ? top - 26 : 0;
}

// Complex samples of one band over the covariance's 40 slots, brought below 2^27.
int32_t band_shift(const SbrChannelState &state, int32_t p) {
    uint32_t peak = 0;
    for (int s = 0; s < SBR_LOW_SLOTS; ++s)
        for (int c = 0; c < 2; ++c) {
            const int32_t v = state.x_low[s][p][c];
            const uint32_t a = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
            if (a > peak) peak = a;
        }
    return shift_of(peak);
}

struct Complex {
    PFloat re, im;
};

inline __attribute__((always_inline)) Complex cmul(Complex a, Complex b) {
    return {pf_sub_normal(pf_mul_normal(a.re, b.re), pf_mul_normal(a.im, b.im)),
            pf_add_normal(pf_mul_normal(a.re, b.im), pf_mul_normal(a.im, b.re))};
}

bool too_large(Complex a) {
    // |a|^2 >= 16 (a sum of pf_add_normal is zero or normalised: pf_order decides as pf_cmp). Parts
    // below 2 in magnitude (exponent at most -29) square to at most 4 and sum to at most 8, a
    // part of 4 or more squares to 16 or more, rounded as they are (to nearest, and 4, 8 and
    // 16 are exact): only the parts between need the sum.
    const int32_t top = a.re.e > a.im.e ? a.re.e : a.im.e;
    if (top <= -PF_MANT_BITS) return false;
    if (top >= 2 - PF_MANT_BITS) return true;
    const PFloat mag = pf_add_normal(pf_mul_normal(a.re, a.re), pf_mul_normal(a.im, a.im));
    return pf_order(mag, pf_from_int(16)) >= 0;
}

}  // namespace

void sbr_update_chirp(SbrChannelState &state, const SbrBandTables &tables, const uint8_t *invf_mode) {
    const int32_t bands = bounded(tables.n_noise, SBR_MAX_NOISE_BANDS);
    for (int i = 0; i < bands; ++i) {
        const int32_t target = new_chirp(state.invf_mode[i], invf_mode[i]);
        const int32_t last = state.bw[i];
        int32_t bw = target < last ? sat_add(mul_q31(target, BW_075), mul_q31(last, 536870912))
                                   : sat_add(mul_q31(target, 1946157056), mul_q31(last, 201326592));
        if (bw < BW_FLOOR) bw = 0;
        if (bw >= BW_CEIL) bw = BW_CEIL;
        state.bw[i] = bw;
        state.invf_mode[i] = invf_mode[i];
    }
}

namespace {

// alpha0 and alpha1 of low band p from its lag sums (sbr_adjust_kernels.h) over samples
// shifted down by `shift`.
void predict_from_lags(const SbrChannelState &state, int32_t p, int32_t shift, const int64_t lag[5], int32_t alpha0[2],
                       int32_t alpha1[2]) {
    alpha0[0] = alpha0[1] = alpha1[0] = alpha1[1] = 0;
    const auto x = [&](int s, int c) { return shr_guarded(state.x_low[s][p][c], shift); };
    // phi(i, j) = sum_n x[n + 2 - i] conj(x[n + 2 - j]), n = 0..37. phi(1, 1) and phi(0, 1) are
    // phi(2, 2) and phi(1, 2) moved on by one slot: the sums that wrap at 64 bits come out the
    // same taken either way.
    const int64_t r02 = lag[0], i02 = lag[1], r12 = lag[2], i12 = lag[3], r22 = lag[4];
    constexpr int last = SBR_LOW_SLOTS - 2;  // the slot phi(1, 1) takes beyond phi(2, 2)
    const int64_t r11 = mac64(mac64(msu64(msu64(r22, x(0, 0), x(0, 0)), x(0, 1), x(0, 1)), x(last, 0), x(last, 0)),
                              x(last, 1), x(last, 1));
    const int64_t r01 = mac64(mac64(msu64(msu64(r12, x(1, 0), x(0, 0)), x(1, 1), x(0, 1)), x(last + 1, 0), x(last, 0)),
                              x(last + 1, 1), x(last, 1));
    const int64_t i01 = msu64(mac64(mac64(msu64(i12, x(1, 1), x(0, 0)), x(1, 0), x(0, 1)), x(last + 1, 1), x(last, 0)),
                              x(last + 1, 0), x(last, 1));
    const Complex phi01{pf_from_int64(r01, 0), pf_from_int64(i01, 0)};
    const Complex phi02{pf_from_int64(r02, 0), pf_from_int64(i02, 0)};
    const Complex phi12{pf_from_int64(r12, 0), pf_from_int64(i12, 0)};
    const PFloat phi11 = pf_from_int64(r11, 0), phi22 = pf_from_int64(r22, 0);
    // d = phi22 phi11 - |phi12|^2 / (1 + 1e-6)
    const PFloat mag12 = pf_add_normal(pf_mul_normal(phi12.re, phi12.re), pf_mul_normal(phi12.im, phi12.im));
    const PFloat relax = pf_from_int(1073740750, -30);  // 1 / (1 + 1e-6)
    const PFloat d = pf_sub_normal(pf_mul_normal(phi22, phi11), pf_mul_normal(mag12, relax));
    Complex a1{PF_ZERO, PF_ZERO}, a0{PF_ZERO, PF_ZERO};
    if (!pf_is_zero(d)) {
        const Complex num = cmul(phi01, phi12);
        a1 = {pf_div_normal(pf_sub_normal(num.re, pf_mul_normal(phi02.re, phi11)), d),
              pf_div_normal(pf_sub_normal(num.im, pf_mul_normal(phi02.im, phi11)), d)};
    }
    // alpha1 too large leaves both at zero: alpha0 need not be solved then
    if (too_large(a1)) return;
    if (!pf_is_zero(phi11)) {
        // alpha0 = -(phi01 + alpha1 conj(phi12)) / phi11
        const Complex t = cmul(a1, Complex{phi12.re, pf_neg(phi12.im)});
        a0 = {pf_neg(pf_div_normal(pf_add_normal(phi01.re, t.re), phi11)),
              pf_neg(pf_div_normal(pf_add_normal(phi01.im, t.im), phi11))};
    }
    if (too_large(a0)) return;
    alpha0[0] = pf_to_fixed(a0.re, 29);
    alpha0[1] = pf_to_fixed(a0.im, 29);
    alpha1[0] = pf_to_fixed(a1.re, 29);
    alpha1[1] = pf_to_fixed(a1.im, 29);
}

}  // namespace

void sbr_predict_band(const SbrChannelState &state, int32_t p, int32_t alpha0[2], int32_t alpha1[2]) {
    const int32_t shift = band_shift(state, p);
    int64_t lag[1][5];
    SBR_ADJUST_KERNELS_C.lag_sums(&state.x_low[0][0][0] + 2 * p, 1, &shift, lag);
    predict_from_lags(state, p, shift, lag[0], alpha0, alpha1);
}

void sbr_generate_high_band(SbrChannelState &state, const SbrBandTables &tables, int32_t first, int32_t end,
                            CpuPath path) {
    const SbrAdjustKernels &kernels = sbr_adjust_kernels_for(path);
    first = clamp32(first, 0, SBR_HIGH_SLOTS - SBR_HF_ADJ_DELAY);
    end = clamp32(end, first, SBR_HIGH_SLOTS - SBR_HF_ADJ_DELAY);
    const int32_t s0 = first + SBR_HF_ADJ_DELAY;
    int32_t k = tables.kx;
    const int32_t patches = bounded(tables.num_patches, SBR_MAX_PATCHES);
    const int32_t noise_bands = bounded(tables.n_noise, SBR_MAX_NOISE_BANDS);
    int32_t alpha[SBR_ANALYSIS_BANDS][4];
    uint8_t predicted[SBR_ANALYSIS_BANDS] = {};
    int32_t coef[SBR_QMF_BANDS][4];
    // the lag sums of the low bands the patches take, in one pass over them
    int32_t p_lo = SBR_ANALYSIS_BANDS, p_hi = 0;
    for (int i = 0, kk = k; i < patches && kk < SBR_QMF_BANDS; ++i) {
        const int32_t n = min32(tables.patch_subbands[i], SBR_QMF_BANDS - kk);
        const int32_t lo = clamp32(tables.patch_start[i], 0, SBR_ANALYSIS_BANDS);
        const int32_t hi = clamp32(tables.patch_start[i] + n, lo, SBR_ANALYSIS_BANDS);
        if (lo < hi) {
            p_lo = min32(p_lo, lo);
            p_hi = hi > p_hi ? hi : p_hi;
        }
        kk += n;
    }
    int32_t shift[SBR_ANALYSIS_BANDS];
    int64_t lag[SBR_ANALYSIS_BANDS][5];
    if (p_lo < p_hi) {
        const int32_t *x = &state.x_low[0][0][0] + 2 * p_lo;
        // the sums of the unshifted samples with the peaks; a band loud enough to need its
        // shift, again
        uint32_t peak[SBR_ANALYSIS_BANDS];
        kernels.lag_sums_peaks(x, p_hi - p_lo, lag + p_lo, peak);
        for (int p = p_lo; p < p_hi; ++p) {
            shift[p] = shift_of(peak[p - p_lo]);
            if (shift[p] > 0) kernels.lag_sums(x + 2 * (p - p_lo), 1, shift + p, lag + p);
        }
    }
    for (int i = 0; i < patches; ++i) {
        // the patch's bands whose source is a low band: one run, as the sources are consecutive
        int32_t run = 0, run_k = 0, run_p = 0;
        for (int x = 0; x < tables.patch_subbands[i] && k < SBR_QMF_BANDS; ++x, ++k) {
            const int32_t p = tables.patch_start[i] + x;
            if (p < 0 || p >= SBR_ANALYSIS_BANDS) continue;
            int g = 0;
            while (g + 1 < noise_bands && k >= tables.f_noise[g + 1]) ++g;
            if (!predicted[p]) {
                predict_from_lags(state, p, shift[p], lag[p], alpha[p], alpha[p] + 2);
                predicted[p] = 1;
            }
            const int32_t bw = state.bw[g], bw2 = mul_q31(bw, bw);
            if (run == 0) run_k = k, run_p = p;
            coef[run][0] = mul_q31(bw, alpha[p][0]);
            coef[run][1] = mul_q31(bw, alpha[p][1]);
            coef[run][2] = mul_q31(bw2, alpha[p][2]);
            coef[run][3] = mul_q31(bw2, alpha[p][3]);
            ++run;
        }
        if (run > 0 && end > first)
            kernels.generate_patch(&state.x_low[0][0][0] + s0 * SBR_LOW_ROW + 2 * run_p,
                                   &state.y[0][0][0] + s0 * SBR_HIGH_ROW + 2 * run_k, end - first, run, coef);
    }
}

}  // namespace vedover
