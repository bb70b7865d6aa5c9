// SPDX-License-Identifier: BSD-2-Clause
// Pseudo-float: a 32-bit mantissa with its own exponent, for the quantities of spectral band
// replication (energies, gains, prediction coefficients) that span too wide a range for one
// fixed-point format. value = m * 2^e; a value other than zero keeps 2^29 <= |m| < 2^30, and
// zero is m = 0 with the exponent PF_ZERO_EXP. Every operation is integer arithmetic,
// rounded to nearest where bits are dropped, so every build computes the same values.
#pragma once

#include <bit>
#include <cstdint>

#include "common/arith.h"

namespace vedover {

struct PFloat {
    int32_t m;
    int32_t e;
};

inline constexpr int32_t PF_ZERO_EXP = -100000;
inline constexpr int32_t PF_MANT_BITS = 29;   // 2^29 <= |m| < 2^30
inline constexpr PFloat PF_ZERO{0, PF_ZERO_EXP};
// A result below 2^PF_MIN_EXP is zero: far below any energy a stream can carry, and it keeps
// the exponents of values that decay for ever (a level held over hours of silence) from
// running out of their integer range.
inline constexpr int32_t PF_MIN_EXP = -10000;

// Bits above bit 0 in |v| (the index of its highest set bit), v != 0.
constexpr int32_t pf_top_bit(uint64_t v) { return static_cast<int32_t>(std::bit_width(v)) - 1; }

// v * 2^e from a 64-bit integer, normalised and rounded to nearest (halves away from zero).
constexpr PFloat pf_from_int64(int64_t v, int32_t e) {
    if (v == 0) return PF_ZERO;
    // the sign by a shift, not a comparison the compiler may turn into a branch (signs of
    // values such as prediction coefficients go either way at random)
    const uint64_t sign = static_cast<uint64_t>(v >> 63);
    uint64_t a = (static_cast<uint64_t>(v) ^ sign) - sign;  // |v|, 2^63 for INT64_MIN
    const int32_t top = pf_top_bit(a);
    if (top > PF_MANT_BITS) {
        const int32_t s = top - PF_MANT_BITS;  // at most 34: the sum below stays under 2^64
        a = (a + (uint64_t{1} << (s - 1))) >> s;
        // a rounding that carried into a new bit leaves 2^30: one bit more to drop, a zero
        const int32_t carry = static_cast<int32_t>(a >> (PF_MANT_BITS + 1));
        a >>= carry;
        e += s + carry;
    } else {
        const int32_t s = PF_MANT_BITS - top;
        a <<= s;
        e -= s;
    }
    if (e < PF_MIN_EXP) return PF_ZERO;
    const uint32_t m = static_cast<uint32_t>(a), m_sign = static_cast<uint32_t>(sign);
    return PFloat{static_cast<int32_t>((m ^ m_sign) - m_sign), e};
}

constexpr PFloat pf_from_int(int32_t v, int32_t e = 0) { return pf_from_int64(v, e); }

constexpr bool pf_is_zero(PFloat a) { return a.m == 0; }

constexpr PFloat pf_neg(PFloat a) { return PFloat{-a.m, a.e}; }

constexpr PFloat pf_mul(PFloat a, PFloat b) {
    if (a.m == 0 || b.m == 0) return PF_ZERO;
    return pf_from_int64(static_cast<int64_t>(a.m) * b.m, a.e + b.e);
}

// a * 2^s
constexpr PFloat pf_scale(PFloat a, int32_t s) { return a.m == 0 ? a : PFloat{a.m, a.e + s}; }

constexpr PFloat pf_add(PFloat a, PFloat b) {
    if (a.m == 0) return b;
    if (b.m == 0) return a;
    if (a.e < b.e) {
        const PFloat t = a;
        a = b;
        b = t;
    }
    const int32_t d = a.e - b.e;
    if (d > 40) return a;
    // both mantissas widened by 24 bits, the smaller one shifted down by d (at most 40)
    const int64_t am = static_cast<int64_t>(a.m) * (int64_t{1} << 24);
    const int64_t bm = (static_cast<int64_t>(b.m) * (int64_t{1} << 24)) >> (d < 63 ? d : 63);
    return pf_from_int64(am + bm, a.e - 24);
}

constexpr PFloat pf_sub(PFloat a, PFloat b) { return pf_add(a, pf_neg(b)); }

// a / b; b must not be zero (gives zero then).
constexpr PFloat pf_div(PFloat a, PFloat b) {
    if (a.m == 0 || b.m == 0) return PF_ZERO;
    const int64_t num = static_cast<int64_t>(a.m) * (int64_t{1} << 32);
    int64_t q = num / b.m;
    // one more bit for rounding to nearest: the remainder against half the divisor
    const int64_t r = num - q * b.m;
    const int64_t rb = r < 0 ? -r : r;
    const int64_t bb = b.m < 0 ? -static_cast<int64_t>(b.m) : b.m;
    if (2 * rb >= bb) q += ((num < 0) != (b.m < 0)) ? -1 : 1;
    return pf_from_int64(q, a.e - b.e - 32);
}

// floor(sqrt(v)), bit by bit.
constexpr uint64_t pf_isqrt_bits(uint64_t v) {
    uint64_t root = 0, bit = uint64_t{1} << 62;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

// Starts for Newton's steps towards floor(sqrt(v)), 2^61 <= v < 2^63: the root at the middle
// of each of the 96 parts [i, i + 1) 2^56 of the range (i = 32 .. 127), the compiler's own
// count, bit by bit.
struct PfSqrtStarts {
    uint32_t root[128];
};
constexpr PfSqrtStarts pf_sqrt_starts() {
    PfSqrtStarts t{};
    for (uint64_t i = 32; i < 128; ++i) t.root[i] = static_cast<uint32_t>(pf_isqrt_bits((2 * i + 1) << 55));
    return t;
}
inline constexpr PfSqrtStarts PF_SQRT_STARTS = pf_sqrt_starts();

// floor(sqrt(v)) for 2^61 <= v < 2^63, the range a normalised mantissa gives: two of Newton's
// steps from the start of v's part, within 0.8 % of the root, bring it within two of
// floor(sqrt(v)), from above (every step from any start stays at or above it).
constexpr uint64_t pf_isqrt_wide(uint64_t v) {
    uint64_t x = PF_SQRT_STARTS.root[v >> 56];
    x = (x + v / x) >> 1;
    x = (x + v / x) >> 1;
    while (x * x > v) --x;
    return x;
}

// Square root of a >= 0 (a negative value gives zero).
constexpr PFloat pf_sqrt(PFloat a) {
    if (a.m <= 0) return PF_ZERO;
    uint64_t v = static_cast<uint64_t>(a.m);
    int32_t e = a.e;
    if (e & 1) {
        v <<= 1;
        e -= 1;
    }
    v <<= 32;  // v < 2^63 for a normalised mantissa
    // integer square root, rounded to nearest; a mantissa out of its normalised range (a
    // value built by hand) takes the bit-by-bit root, which holds for any v
    const bool wide = v >= (uint64_t{1} << 61) && v < (uint64_t{1} << 63);
    uint64_t root = wide ? pf_isqrt_wide(v) : pf_isqrt_bits(v);
    if (v - root * root > root) ++root;
    return pf_from_int64(static_cast<int64_t>(root), (e - 32) / 2);
}

// 1 for a > b, 0 for a == b, -1 for a < b.
constexpr int32_t pf_cmp(PFloat a, PFloat b) {
    const PFloat d = pf_sub(a, b);
    return d.m > 0 ? 1 : (d.m < 0 ? -1 : 0);
}
constexpr PFloat pf_min(PFloat a, PFloat b) { return pf_cmp(a, b) <= 0 ? a : b; }
constexpr PFloat pf_max(PFloat a, PFloat b) { return pf_cmp(a, b) >= 0 ? a : b; }

// The order of two values pf_cmp gives, read off their signs, exponents and mantissas without
// a subtraction: for values kept in the form above (a normalised mantissa, or zero), a larger
// exponent is the larger magnitude.
constexpr int32_t pf_order(PFloat a, PFloat b) {
    const int32_t sa = (a.m > 0) - (a.m < 0), sb = (b.m > 0) - (b.m < 0);
    if (sa != sb) return sa > sb ? 1 : -1;
    if (sa == 0) return 0;
    if (a.e != b.e) return (a.e > b.e) == (sa > 0) ? 1 : -1;
    return (a.m > b.m) - (a.m < b.m);
}
// pf_min by pf_order
constexpr PFloat pf_lesser(PFloat a, PFloat b) { return pf_order(a, b) <= 0 ? a : b; }

// a * 2^q as a 32-bit integer, rounded to nearest, saturated.
constexpr int32_t pf_to_fixed(PFloat a, int32_t q) {
    if (a.m == 0) return 0;
    const int32_t s = a.e + q;
    if (s >= 0) return shl_saturate(a.m, s);
    if (s < -40) return 0;
    return round_shift64(a.m, -s);
}

// A multiplier for fixed-point samples: x * a = (x * mant) >> shift, rounded, with mant the
// mantissa and shift = -e (so a = mant * 2^-shift). Samples take it through pf_apply.
constexpr int32_t pf_apply(int32_t x, PFloat a) {
    if (a.m == 0) return 0;
    const int32_t s = -a.e;
    const int64_t p = static_cast<int64_t>(x) * a.m;
    if (s <= 0) {
        // a >= 2^30: saturate the product
        if (s < -31) return p == 0 ? 0 : (p < 0 ? INT32_MIN : INT32_MAX);
        const int64_t lim = int64_t{1} << (62 + s);
        if (p >= lim) return INT32_MAX;
        if (p < -lim) return INT32_MIN;
        const int64_t r = p * (int64_t{1} << -s);
        if (r > INT32_MAX) return INT32_MAX;
        if (r < INT32_MIN) return INT32_MIN;
        return static_cast<int32_t>(r);
    }
    if (s > 62) return 0;
    return round_shift64(p, s);
}

}  // namespace vedover
