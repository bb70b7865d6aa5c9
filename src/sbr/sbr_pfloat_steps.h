// SPDX-License-Identifier: BSD-2-Clause
// Pseudo-float steps of the HF generator's prediction for operands kept in the normal form
// (zero, or 2^29 <= |m| < 2^30 with an exponent at or above PF_MIN_EXP, as every result of
// common/pseudo_float.h is): each gives exactly what the general operation gives for such
// operands, with fewer branches.
#pragma once

#include <cstdint>

#include "common/pseudo_float.h"

namespace vedover {

// pf_mul for operands in the normal form: the product of two mantissas lies within
// [2^58, 2^60) in magnitude, so it drops 29 or 30 bits (one more where the rounding carries).
constexpr PFloat pf_mul_normal(PFloat a, PFloat b) {
    if (a.m == 0 || b.m == 0) return PF_ZERO;
    const int64_t p = static_cast<int64_t>(a.m) * b.m;
    const uint64_t sign = static_cast<uint64_t>(p >> 63);
    uint64_t v = (static_cast<uint64_t>(p) ^ sign) - sign;
    const int32_t s = PF_MANT_BITS + static_cast<int32_t>(v >> 59);
    v = (v + (uint64_t{1} << (s - 1))) >> s;
    const int32_t carry = static_cast<int32_t>(v >> (PF_MANT_BITS + 1));
    v >>= carry;
    const int32_t e = a.e + b.e + s + carry;
    if (e < PF_MIN_EXP) return PF_ZERO;
    const uint32_t m = static_cast<uint32_t>(v), m_sign = static_cast<uint32_t>(sign);
    return PFloat{static_cast<int32_t>((m ^ m_sign) - m_sign), e};
}

// pf_add for operands in the normal form: the operand of the larger exponent is picked by
// selects rather than a branch, and the other one, where it lies more than 40 bits below,
// counts as zero (the larger one widened and normalised again is itself, exactly).
constexpr PFloat pf_add_normal(PFloat a, PFloat b) {
    if (a.m == 0) return b;
    if (b.m == 0) return a;
    const bool swap = a.e < b.e;
    const int32_t hi_m = swap ? b.m : a.m, lo_m = swap ? a.m : b.m;
    const int32_t hi_e = swap ? b.e : a.e, lo_e = swap ? a.e : b.e;
    const int32_t d = hi_e - lo_e;
    const int64_t am = static_cast<int64_t>(hi_m) * (int64_t{1} << 24);
    const int64_t bm = (static_cast<int64_t>(lo_m) * (int64_t{1} << 24)) >> (d > 40 ? 0 : d);
    return pf_from_int64(am + (d > 40 ? 0 : bm), hi_e - 24);
}

constexpr PFloat pf_sub_normal(PFloat a, PFloat b) { return pf_add_normal(a, pf_neg(b)); }

// pf_div for operands in the normal form: the quotient of the mantissas (the dividend's moved
// up by 32 bits) lies within (2^31, 2^33) in magnitude and keeps the sign the operands give it,
// so the rounding to nearest and the 2 or 3 bits it drops (one more where the rounding carries)
// are found by masks, without a branch on either.
constexpr PFloat pf_div_normal(PFloat a, PFloat b) {
    if (a.m == 0 || b.m == 0) return PF_ZERO;
    const int64_t num = static_cast<int64_t>(a.m) * (int64_t{1} << 32);
    const int64_t q = num / b.m, r = num - q * b.m;
    const uint64_t sign = static_cast<uint64_t>(static_cast<int64_t>(a.m ^ b.m) >> 63);  // all ones: q < 0
    const uint64_t r_sign = static_cast<uint64_t>(r >> 63), b_sign = static_cast<uint64_t>(int64_t{b.m} >> 63);
    const uint64_t rb = (static_cast<uint64_t>(r) ^ r_sign) - r_sign;
    const uint64_t bb = (static_cast<uint64_t>(int64_t{b.m}) ^ b_sign) - b_sign;
    // |q| and the step away from zero where the remainder is at least half the divisor
    uint64_t v = ((static_cast<uint64_t>(q) ^ sign) - sign) + static_cast<uint64_t>(2 * rb >= bb);
    const int32_t s = 2 + static_cast<int32_t>(v >> 32);
    v = (v + (uint64_t{1} << (s - 1))) >> s;
    const int32_t carry = static_cast<int32_t>(v >> (PF_MANT_BITS + 1));
    v >>= carry;
    const int32_t e = a.e - b.e - 32 + s + carry;
    if (e < PF_MIN_EXP) return PF_ZERO;
    const uint32_t m = static_cast<uint32_t>(v), m_sign = static_cast<uint32_t>(sign);
    return PFloat{static_cast<int32_t>((m ^ m_sign) - m_sign), e};
}

}  // namespace vedover
