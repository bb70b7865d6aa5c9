// SPDX-License-Identifier: BSD-2-Clause
// Pseudo-float steps of the HF adjustment's gains and limiter, whose operands (energies,
// noise levels, gains, weights) are at or above zero: each gives exactly what the general
// operation of common/pseudo_float.h gives, for every operand (zero, a negative one or a
// mantissa out of the normalised range takes the general operation). With normalised
// operands the result's top bit has only two places, so the normalisation needs neither a
// bit scan nor sign handling.
#pragma once

#include <cstdint>

#include "common/pseudo_float.h"

namespace vedover {

// v * 2^e for 2^(s + 29) <= v < 2^(s + 31), s >= 1, as pf_from_int64 gives it: the two
// places the top bit can take, with their shifts known.
constexpr PFloat pf_from_near(uint64_t v, int32_t s, int32_t e) {
    // the shift chosen without a branch (the top bit's place is as often one as the other);
    // ((v >> (s - 1)) + 1) >> 1 is (v + 2^(s - 1)) >> s
    s += static_cast<int32_t>(v >> (s + PF_MANT_BITS + 1));
    uint64_t r = ((v >> (s - 1)) + 1) >> 1;
    const int32_t carry = static_cast<int32_t>(r >> (PF_MANT_BITS + 1));
    r >>= carry;
    e += s + carry;
    if (e < PF_MIN_EXP) return PF_ZERO;
    return PFloat{static_cast<int32_t>(r), e};
}

// Both mantissas in the normalised range.
constexpr bool pf_both_normalised(int32_t a, int32_t b) {
    return (static_cast<uint32_t>(a | b) >> (PF_MANT_BITS + 1)) == 0 && ((a & b) >> PF_MANT_BITS) != 0;
}

// pf_add
constexpr PFloat pf_add_pos(PFloat a, PFloat b) {
    if (!pf_both_normalised(a.m, b.m)) return pf_add(a, b);
    if (a.e < b.e) {
        const PFloat t = a;
        a = b;
        b = t;
    }
    const int32_t d = a.e - b.e;
    if (d > 40) return a;
    // 2^53 <= the sum < 2^55
    const uint64_t am = static_cast<uint64_t>(a.m) << 24, bm = (static_cast<uint64_t>(b.m) << 24) >> d;
    return pf_from_near(am + bm, 24, a.e - 24);
}

// pf_mul
constexpr PFloat pf_mul_pos(PFloat a, PFloat b) {
    if (!pf_both_normalised(a.m, b.m)) return pf_mul(a, b);
    // 2^58 <= the product < 2^60
    return pf_from_near(static_cast<uint64_t>(a.m) * static_cast<uint32_t>(b.m), PF_MANT_BITS, a.e + b.e);
}

// A mantissa in the normalised range.
constexpr bool pf_normalised(int32_t m) { return pf_both_normalised(m, m); }

// pf_div: the same division and rounding, and a quotient 2^31 < q < 2^33 - 6
constexpr PFloat pf_div_pos(PFloat a, PFloat b) {
    if (!pf_both_normalised(a.m, b.m)) return pf_div(a, b);
    const uint64_t bm = static_cast<uint32_t>(b.m), num = static_cast<uint64_t>(a.m) << 32;
    uint64_t q = num / bm;
    q += static_cast<uint64_t>(2 * (num - q * bm) >= bm);
    return pf_from_near(q, 2, a.e - b.e - 32);
}

// pf_sqrt: the same root, the exponent's parity taken without a branch (it is as often odd as
// even), and a rounded root 2^30 < root < 2^32
constexpr PFloat pf_sqrt_pos(PFloat a) {
    if (!pf_normalised(a.m)) return pf_sqrt(a);
    const int32_t odd = a.e & 1;
    const uint64_t v = static_cast<uint64_t>(a.m) << (32 + odd);  // 2^61 <= v < 2^63
    uint64_t root = pf_isqrt_wide(v);
    root += static_cast<uint64_t>(v - root * root > root);
    return pf_from_near(root, 1, (a.e - odd - 32) / 2);
}

}  // namespace vedover
