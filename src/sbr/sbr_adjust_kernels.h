// SPDX-License-Identifier: BSD-2-Clause
// The inner loop of the HF adjustment, one record of it per CPU path: a slot's gains, noise
// floor and sinusoids applied to the high band. The portable path is the reference; every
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

struct SbrAdjustKernels {
    const char *name;
    // y: `bands` complex samples (re, im) of one slot, from band kx on, adjusted in place:
    //   y = sat(sat(sat(y * gain) + sat(w * noise)) + sine * phase)
    // (products rounded, halves up; sat: to 32 bits), w the noise table's entry
    // (noise_index + m) mod 512, phase (phase_re, +-phase_im), the sign of phase_im that of
    // band m = 0 (im_phase) and alternating from there.
    void (*adjust_slot)(int32_t *y, const SbrSlotLevels &levels, int bands, int32_t noise_index, int32_t phase_re,
                        int32_t im_phase);
};

// Band m of the portable kernel (the vector kernels' last bands too).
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
extern const SbrAdjustKernels SBR_ADJUST_KERNELS_AVX2;
#endif

}  // namespace vedover
