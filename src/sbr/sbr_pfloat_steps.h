// SPDX-License-Identifier: BSD-2-Clause
// Pseudo-float steps of the HF generator's prediction for operands kept in the normal form
// (zero, or 2^29 <= |m| < 2^30, as every result of common/pseudo_float.h is): each gives
// exactly what the general operation gives for such operands, with fewer branches.
#pragma once

#include <cstdint>

#include "common/pseudo_float.h"

namespace vedover {

// pf_mul for operands in the normal form: the product of two mantissas lies within
// [2^58, 2^60) in magnitude, so it drops 29 or 30 bits (one more where the rounding carries).
constexpr PFloat pf_mul_normal(PFloat a, PFloat b) {
    if (a.m == 0 || b.m == 0) return PF_ZERO;
    const int64_t p = static_cast<int64_t>(a.m) * b.m;
    const uint64_t sign = p < 0 ? ~uint64_t{0} : 0;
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

}  // namespace vedover
