// SPDX-License-Identifier: BSD-2-Clause
// The inner loops of parametric stereo, one record of them per CPU path. They work on one
// band over a frame's slots, real and imaginary parts apart, so that a vector holds
// consecutive slots. The portable path is the reference; the vector paths are the same
// loops compiled for wider instructions, and compute exactly what it does: the same 64-bit
// products, the same wrapping sums (whose order then does not matter), the same rounding
// and saturation.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "common/ps_state.h"
#include "common/pseudo_float.h"

namespace vedover {

// One band over the frame's 32 slots.
struct PsBand {
    int32_t re[PS_SLOTS];
    int32_t im[PS_SLOTS];
};

// A split QMF band over the frame and six slots either side: x[t] is slot t - 6.
struct PsSpan {
    int32_t re[PS_HYBRID_SPAN];
    int32_t im[PS_HYBRID_SPAN];
};

// Bands an all-pass kernel call takes side by side.
inline constexpr int PS_LANES = 4;

struct PsKernels {
    const char *name;
    // One complex hybrid filter (g[m] as (re, im), Q31) along a split band:
    //   y[n] = round(sum_m x[n + 12 - m] g[m] / 2^31), the complex product, saturated
    //   (n < 32, m < 13)
    void (*hybrid_filter)(const PsSpan &x, const int32_t (*g)[2], PsBand &y);
    // The real two-band split of a split band (h = PS_HYBRID_2, Q31):
    //   low[n] = round(sum_m x[n + 12 - m] h[m] / 2^31), saturated; high[n] = x[n + 6] - low[n],
    //   wrapping
    void (*hybrid_halves)(const PsSpan &x, PsBand &low, PsBand &high);
    // A band turned by a fixed complex factor g (Q31):
    //   y[n] = round(x[n] g / 2^31), the complex product, saturated
    void (*rotate)(const PsBand &x, const int32_t *g, PsBand &y);
    // A band scaled slot by slot (gain in Q31): x[n] = round(x[n] gain[n] / 2^31), saturated
    void (*scale)(PsBand &x, const int32_t *gain);
    // One all-pass link of PS_LANES bands side by side (values [slot][re, im][band]), slot
    // after slot: w[0 .. length) holds the link's last values, oldest first, and slot n's
    // goes to w[length + n]; v in and out. With g the link's factor and a its coefficient
    // (Q31) per band:
    //   t = round(w[n] g / 2^31), the complex product, saturated
    //   o = v[n] + round(a t / 2^31), saturated product, wrapping sum; w[length + n] = o
    //   v[n] = t - round(a o / 2^31), likewise
    void (*allpass_link)(int32_t (*v)[2][PS_LANES], int32_t (*w)[2][PS_LANES], int32_t length,
                         const int32_t (*g)[PS_LANES], const int32_t *a);
    // One band's mixing by real matrices, h[j][n] (Q30) for j = h11, h12, h21, h22:
    //   l[n] = round((h11[n] x[n] + h21[n] d[n]) / 2^30), r[n] = round((h12[n] x[n] + h22[n] d[n]) / 2^30),
    //   real and imaginary parts alike, saturated
    void (*mix_real)(const int32_t (*h)[PS_SLOTS], const PsBand &x, const PsBand &d, PsBand &l, PsBand &r);
    // The transient detector of PS_LANES parameter bands side by side, slot after slot:
    // state[0..2][b] is band b's decaying peak, smoothed peak distance and smoothed power (in
    // and out), power[n][b] its power at slot n (at or above zero), gain[b][n] its gain (Q31)
    // at slot n. Per slot, in pseudo-float (ps_pfloat.h):
    //   decayed = peak * PS_PEAK_DECAY; held = decayed >= power
    //   peak = held ? decayed : power; distance = held ? peak - power : 0
    //   smoothed distance += (distance - smoothed distance) / 4; smoothed power likewise
    //   gain = ps_transient_gain(smoothed power, smoothed distance * PS_THREE_HALVES)
    void (*transient)(PFloat (*state)[PS_LANES], const PFloat (*power)[PS_LANES], int32_t (*gain)[PS_SLOTS]);
    // A band's energy added to a power per slot: where x[n] is not zero,
    //   power[n] = pf_add_nonneg(power[n], pf_from_nonneg((re^2 + im^2) / 2, 1))
    // (the halved sum of squares truncated, 64 bits wide, unsigned)
    void (*add_energy)(const PsBand &x, PFloat *power);
    // QMF band b over the frame's slots out of slot-major QMF slots, and back into them:
    //   x.re[n] = m[n][b][0], x.im[n] = m[n][b][1]
    void (*load_qmf)(const int32_t (*m)[PS_QMF_BANDS][2], int32_t b, PsBand &x);
    void (*store_qmf)(int32_t (*m)[PS_QMF_BANDS][2], int32_t b, const PsBand &x);
    // PS_LANES bands side by side for the all-pass links, and back:
    //   v[n][0][b] = bands[b].re[n], v[n][1][b] = bands[b].im[n]
    void (*to_lanes)(const PsBand *bands, int32_t (*v)[2][PS_LANES]);
    void (*from_lanes)(const int32_t (*v)[2][PS_LANES], PsBand *bands);
};

// Each path's record; a path this build has no code for gives the best one below it.
const PsKernels &ps_kernels_for(CpuPath path);

extern const PsKernels PS_KERNELS_C;
#if defined(__x86_64__)
extern const PsKernels PS_KERNELS_SSE41;
extern const PsKernels PS_KERNELS_AVX2;
#elif defined(__aarch64__)
extern const PsKernels PS_KERNELS_NEON;
#endif

}  // namespace vedover
