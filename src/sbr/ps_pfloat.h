// SPDX-License-Identifier: BSD-2-Clause
// Pseudo-float steps of the stereo transient detector for operands known to be at or above
// zero (powers, their peaks and the peaks' distance): each gives exactly what the general
// operation of common/pseudo_float.h gives for such operands, without the sign handling.
#pragma once

#include <cstdint>

#include "common/pseudo_float.h"

namespace vedover {

// v * 2^e for 0 <= v < 2^63, as pf_from_int64 gives it.
constexpr PFloat pf_from_nonneg(uint64_t v, int32_t e) {
    if (v == 0) return PF_ZERO;
    const int32_t top = pf_top_bit(v);
    if (top > PF_MANT_BITS) {
        const int32_t s = top - PF_MANT_BITS;
        v = (v + (uint64_t{1} << (s - 1))) >> s;
        const int32_t carry = static_cast<int32_t>(v >> (PF_MANT_BITS + 1));
        if (e + s + carry < PF_MIN_EXP) return PF_ZERO;
        return PFloat{static_cast<int32_t>(v >> carry), e + s + carry};
    }
    const int32_t s = PF_MANT_BITS - top;
    if (e - s < PF_MIN_EXP) return PF_ZERO;
    return PFloat{static_cast<int32_t>(v << s), e - s};
}

// pf_add for a, b >= 0.
constexpr PFloat pf_add_nonneg(PFloat a, PFloat b) {
    if (a.m == 0) return b;
    if (b.m == 0) return a;
    if (a.e < b.e) {
        const PFloat t = a;
        a = b;
        b = t;
    }
    const int32_t d = a.e - b.e;
    if (d > 40) return a;
    const uint64_t am = static_cast<uint64_t>(a.m) << 24, bm = (static_cast<uint64_t>(b.m) << 24) >> d;
    return pf_from_nonneg(am + bm, a.e - 24);
}

// pf_sub for a >= b >= 0 (so a's exponent is at least b's, or b is zero).
constexpr PFloat pf_sub_nonneg(PFloat a, PFloat b) {
    if (b.m == 0) return a;
    const int32_t d = a.e - b.e;
    if (d > 40) return a;
    // b's part shifted as pf_add shifts its negation: rounded towards minus infinity
    const int64_t am = static_cast<int64_t>(a.m) * (int64_t{1} << 24);
    const int64_t bm = (-static_cast<int64_t>(b.m) * (int64_t{1} << 24)) >> d;
    return pf_from_nonneg(static_cast<uint64_t>(am + bm), a.e - 24);
}

// pf_mul for a, b >= 0.
constexpr PFloat pf_mul_nonneg(PFloat a, PFloat b) {
    if (a.m == 0 || b.m == 0) return PF_ZERO;
    return pf_from_nonneg(static_cast<uint64_t>(a.m) * static_cast<uint32_t>(b.m), a.e + b.e);
}

// pf_order(a, b) >= 0 for a, b >= 0.
constexpr bool pf_at_least_nonneg(PFloat a, PFloat b) {
    if (b.m == 0) return true;
    if (a.m == 0) return false;
    if (a.e != b.e) return a.e > b.e;
    return a.m >= b.m;
}

// The transient detector: peak decay 0.76592833836465, smoothing 0.25, impact 1.5.
inline constexpr PFloat PS_PEAK_DECAY{822414410, -30};     // 0.76592833836465 * 2^30
inline constexpr PFloat PS_THREE_HALVES{805306368, -29};   // 1.5

// A slot's gain (Q31) from the smoothed power and the weighted, smoothed peak distance: one
// where the power is at least the distance, their quotient below it.
constexpr int32_t ps_transient_gain(PFloat smooth, PFloat weighted) {
    if (pf_at_least_nonneg(smooth, weighted)) return INT32_MAX;
    return pf_to_fixed(pf_div(smooth, weighted), 31);
}

}  // namespace vedover
