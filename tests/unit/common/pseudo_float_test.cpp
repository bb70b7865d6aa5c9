// SPDX-License-Identifier: BSD-2-Clause
// Pseudo-float arithmetic against double precision: each operation within a few units of its
// 30-bit mantissa, over values far outside any one fixed-point format, and the edges (zero,
// signs, saturation when turned back into fixed point).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/pseudo_float.h"

namespace vedover {
namespace {

double value(PFloat a) { return std::ldexp(static_cast<double>(a.m), a.e); }

PFloat from_double(double v) {
    int e = 0;
    const double m = std::frexp(v, &e);  // v = m 2^e, 0.5 <= |m| < 1
    return pf_from_int64(static_cast<int64_t>(std::llround(m * 4611686018427387904.0)), e - 62);
}

void expect_near_rel(double got, double want, const char *what) {
    EXPECT_NEAR(got, want, std::fabs(want) * 1e-8) << what;
}

TEST(PseudoFloat, NormalisedAndExactForIntegers) {
    for (int64_t v : {int64_t{1}, int64_t{-1}, int64_t{3}, int64_t{1} << 40, -(int64_t{1} << 62), int64_t{123456789}}) {
        const PFloat a = pf_from_int64(v, 0);
        EXPECT_GE(std::abs(a.m), 1 << 29);
        EXPECT_LT(std::abs(a.m), 1 << 30);
        EXPECT_EQ(value(a), static_cast<double>(v));
    }
    EXPECT_TRUE(pf_is_zero(pf_from_int64(0, 5)));
}

TEST(PseudoFloat, OperationsTrackDoubles) {
    const double values[] = {1.0, -1.0, 3.0e-12, 7.5e9, -2.25e-3, 64.0 * 1024 * 1024 * 1024 * 1024, 0.70795, 1.0 / 3};
    for (double a : values)
        for (double b : values) {
            const PFloat pa = from_double(a), pb = from_double(b);
            expect_near_rel(value(pf_mul(pa, pb)), a * b, "mul");
            expect_near_rel(value(pf_div(pa, pb)), a / b, "div");
            const double sum = a + b;
            EXPECT_NEAR(value(pf_add(pa, pb)), sum, std::max(std::fabs(a), std::fabs(b)) * 1e-8) << "add";
            EXPECT_EQ(pf_cmp(pa, pb), a > b ? 1 : (a < b ? -1 : 0));
            if (a > 0) expect_near_rel(value(pf_sqrt(pa)), std::sqrt(a), "sqrt");
        }
}

TEST(PseudoFloat, ZeroAndNegativeEdges) {
    const PFloat two = pf_from_int(2);
    EXPECT_TRUE(pf_is_zero(pf_mul(two, PF_ZERO)));
    EXPECT_TRUE(pf_is_zero(pf_div(two, PF_ZERO)));  // a division by zero gives zero, never a trap
    EXPECT_TRUE(pf_is_zero(pf_sqrt(pf_neg(two))));
    // mantissas out of their normalised range, with either parity of the exponent
    for (const PFloat a : {PFloat{INT32_MAX, -31}, PFloat{INT32_MAX, -30}, PFloat{1 << 30, 1}, PFloat{1, 0}})
        expect_near_rel(value(pf_sqrt(a)), std::sqrt(value(a)), "sqrt of an unnormalised value");
    EXPECT_EQ(value(pf_add(two, pf_neg(two))), 0.0);
    EXPECT_EQ(value(pf_add(PF_ZERO, two)), 2.0);
}

// A level that decays for ever (a transient detector's peak over hours of silence) reaches
// zero and stays there, instead of walking its exponent out of its integer range.
TEST(PseudoFloat, ValuesThatDecayForEverBecomeZero) {
    EXPECT_TRUE(pf_is_zero(pf_from_int64(1, PF_MIN_EXP - 1)));
    EXPECT_FALSE(pf_is_zero(pf_from_int64(1 << PF_MANT_BITS, PF_MIN_EXP)));
    EXPECT_TRUE(pf_is_zero(pf_mul(pf_from_int(1, PF_MIN_EXP / 2 + 8), pf_from_int(1, PF_MIN_EXP / 2 - 8))));
    const PFloat decay{822414410, -30};  // 0.766
    PFloat level = pf_from_int(1 << 20);
    int steps = 0;
    for (; steps < 100000 && !pf_is_zero(level); ++steps) level = pf_mul(level, decay);
    EXPECT_LT(steps, 100000);
    EXPECT_TRUE(pf_is_zero(pf_mul(level, decay)));
    EXPECT_TRUE(pf_is_zero(pf_add(level, level)));
}

TEST(PseudoFloat, FixedPointResultsRoundAndSaturate) {
    EXPECT_EQ(pf_to_fixed(from_double(1.5), 0), 2);      // halves up
    EXPECT_EQ(pf_to_fixed(from_double(-1.5), 0), -1);
    EXPECT_EQ(pf_to_fixed(from_double(1e30), 0), INT32_MAX);
    EXPECT_EQ(pf_to_fixed(from_double(-1e30), 0), INT32_MIN);
    EXPECT_EQ(pf_to_fixed(from_double(1e-30), 0), 0);
    // x * a for sample values: the gain applied as a rounded product
    EXPECT_EQ(pf_apply(1000, from_double(0.5)), 500);
    EXPECT_EQ(pf_apply(1001, from_double(0.5)), 501);
    EXPECT_EQ(pf_apply(-7, from_double(3.0)), -21);
    EXPECT_EQ(pf_apply(1 << 20, from_double(1e6)), INT32_MAX);
    EXPECT_EQ(pf_apply(-(1 << 20), from_double(1e6)), INT32_MIN);
    EXPECT_EQ(pf_apply(INT32_MIN, from_double(1e-20)), 0);
}

// The wide square root takes Newton's steps where the bit-by-bit one takes 31 turns: both give
// floor(sqrt(v)) over the whole range, at the eighths where its starts change, at squares and
// next to them, and at random.
TEST(PseudoFloat, WideSquareRootIsTheBitByBitOne) {
    std::vector<uint64_t> v;
    for (uint64_t i = 2; i <= 8; ++i)
        for (int64_t d = -2; d <= 2; ++d) v.push_back((i << 60) + d);
    for (uint64_t r : {uint64_t{1518500250}, uint64_t{2147483648}, uint64_t{3037000499}, uint64_t{2654435769}})
        for (int64_t d = -1; d <= 1; ++d) v.push_back(r * r + d);
    std::mt19937_64 rng(17);
    for (int i = 0; i < 200000; ++i) v.push_back((uint64_t{1} << 61) + rng() % (uint64_t{3} << 61));
    for (uint64_t x : v) {
        if (x < (uint64_t{1} << 61) || x >= (uint64_t{1} << 63)) continue;
        ASSERT_EQ(pf_isqrt_wide(x), pf_isqrt_bits(x)) << x;
    }
}

// pf_order reads the order off the representation; pf_cmp subtracts: they agree on every pair
// of normalised values, next to each other, of either sign, exponents apart, and zero.
TEST(PseudoFloat, OrderIsTheOrderOfTheDifference) {
    std::vector<PFloat> values{PF_ZERO};
    for (int32_t m : {1 << 29, (1 << 29) + 1, (1 << 30) - 1, 759250125})
        for (int32_t e : {-70, -31, -30, 0, 1, 40})
            for (int sign : {1, -1}) values.push_back(PFloat{sign * m, e});
    for (PFloat a : values)
        for (PFloat b : values) {
            EXPECT_EQ(pf_order(a, b), pf_cmp(a, b)) << a.m << "e" << a.e << " vs " << b.m << "e" << b.e;
            const PFloat lesser = pf_lesser(a, b), min = pf_min(a, b);
            EXPECT_TRUE(lesser.m == min.m && (lesser.m == 0 || lesser.e == min.e));
        }
}

// The normalisation as first written, branch by branch: the one every operation ends in.
PFloat normalise_by_branches(int64_t v, int32_t e) {
    if (v == 0) return PF_ZERO;
    const bool negative = v < 0;
    uint64_t a = negative ? 0u - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const int32_t top = pf_top_bit(a);
    if (top > PF_MANT_BITS) {
        const int32_t s = top - PF_MANT_BITS;
        a = (a >> s) + ((a >> (s - 1)) & 1);
        e += s;
        if (a >> (PF_MANT_BITS + 1)) {
            a >>= 1;
            ++e;
        }
    } else {
        const int32_t s = PF_MANT_BITS - top;
        a <<= s;
        e -= s;
    }
    const int32_t m = static_cast<int32_t>(a);
    return PFloat{negative ? -m : m, e};
}

// Every width of integer, both signs, the halves that round up and the carries into a new bit
// (2^k - 1 and its neighbours), the ends of int64, and random values.
TEST(PseudoFloat, NormalisationIsTheBranchByBranchOne) {
    std::vector<int64_t> v{INT64_MIN, INT64_MAX, INT64_MIN + 1, 0};
    for (int k = 0; k < 63; ++k)
        for (int64_t d = -3; d <= 3; ++d) {
            const int64_t x = static_cast<int64_t>((uint64_t{1} << k) + static_cast<uint64_t>(d));
            v.push_back(x);
            v.push_back(-x);
            if (k > 31) v.push_back(static_cast<int64_t>((uint64_t{1} << k) | (uint64_t{1} << (k - 31))));  // a half
        }
    std::mt19937_64 rng(29);
    for (int i = 0; i < 200000; ++i) v.push_back(static_cast<int64_t>(rng() >> (rng() % 64)) * ((i & 1) ? -1 : 1));
    for (int64_t x : v)
        for (int32_t e : {0, -40, 17}) {
            const PFloat got = pf_from_int64(x, e), want = normalise_by_branches(x, e);
            ASSERT_TRUE(got.m == want.m && got.e == want.e) << x << " e " << e;
        }
}

}  // namespace
}  // namespace vedover
