// SPDX-License-Identifier: BSD-2-Clause
// The prediction's product, sum and quotient of operands in the normal form give exactly what
// pf_mul, pf_add and pf_div give: on the edges (zero, the smallest and largest mantissas of
// either sign, results that carry into a new bit in the rounding, results at the exponent below
// which values are zero, sums that cancel, operands 40 and 41 bits apart, the smallest and
// largest quotients) and on many random pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sbr/sbr_pfloat_steps.h"

namespace vedover {
namespace {

void expect_same_product(PFloat a, PFloat b) {
    const PFloat want = pf_mul(a, b), got = pf_mul_normal(a, b);
    EXPECT_TRUE(want.m == got.m && want.e == got.e)
        << a.m << "*2^" << a.e << " times " << b.m << "*2^" << b.e << ": " << want.m << "*2^" << want.e << ", got "
        << got.m << "*2^" << got.e;
}

TEST(SbrPseudoFloat, NormalProductMatchesTheGeneralOne) {
    const int32_t lo = 1 << 29, hi = (1 << 30) - 1;
    const std::vector<int32_t> mantissas = {lo, hi, lo + 1, hi - 1, 759250125, 759250126, 1073740750, 0x2AAAAAAB,
                                            0x3504F334};
    std::vector<PFloat> edges = {PF_ZERO};
    for (int32_t m : mantissas)
        for (int32_t e : {0, -30, 41, PF_MIN_EXP / 2, PF_MIN_EXP / 2 + 15, PF_MIN_EXP / 2 - 30}) {
            edges.push_back({m, e});
            edges.push_back({-m, e});
        }
    for (PFloat a : edges)
        for (PFloat b : edges) expect_same_product(a, b);
    std::mt19937 rng(17);
    std::uniform_int_distribution<int32_t> mant(lo, hi), exp(-200, 200);
    for (int i = 0; i < 200000; ++i) {
        const PFloat a{rng() & 1 ? mant(rng) : -mant(rng), exp(rng)}, b{rng() & 1 ? mant(rng) : -mant(rng), exp(rng)};
        expect_same_product(a, b);
        if (HasFailure()) break;
    }
}

void expect_same_sum(PFloat a, PFloat b) {
    const PFloat want = pf_add(a, b), got = pf_add_normal(a, b);
    const PFloat want_d = pf_sub(a, b), got_d = pf_sub_normal(a, b);
    EXPECT_TRUE(want.m == got.m && want.e == got.e && want_d.m == got_d.m && want_d.e == got_d.e)
        << a.m << "*2^" << a.e << " and " << b.m << "*2^" << b.e << ": sum " << want.m << "*2^" << want.e << ", got "
        << got.m << "*2^" << got.e << "; difference " << want_d.m << "*2^" << want_d.e << ", got " << got_d.m << "*2^"
        << got_d.e;
}

TEST(SbrPseudoFloat, NormalSumMatchesTheGeneralOne) {
    const int32_t lo = 1 << 29, hi = (1 << 30) - 1;
    const std::vector<int32_t> mantissas = {lo, hi, lo + 1, hi - 1, 759250125, 0x2AAAAAAB, 0x3504F334};
    const std::vector<int32_t> exponents = {0, 1, 24, 25, 40, 41, 42, 63, 64, PF_MIN_EXP, PF_MIN_EXP + 1,
                                            PF_MIN_EXP + 24, PF_MIN_EXP + 41};
    std::vector<PFloat> edges = {PF_ZERO};
    for (int32_t m : mantissas)
        for (int32_t e : exponents) {
            edges.push_back({m, e});
            edges.push_back({-m, e});
        }
    for (PFloat a : edges)
        for (PFloat b : edges) expect_same_sum(a, b);
    std::mt19937 rng(23);
    std::uniform_int_distribution<int32_t> mant(lo, hi), exp(-120, 120), gap(0, 45), near(-64, 64);
    for (int i = 0; i < 400000 && !HasFailure(); ++i) {
        const PFloat a{rng() & 1 ? mant(rng) : -mant(rng), exp(rng)};
        // exponents apart by every gap around the one where the smaller operand stops counting
        const int32_t eb = a.e + (rng() & 1 ? gap(rng) : -gap(rng));
        expect_same_sum(a, PFloat{rng() & 1 ? mant(rng) : -mant(rng), eb});
        // sums that cancel down to a few bits, or to nothing, and exponents at the bottom
        const int32_t mb = clamp32(-a.m + near(rng), -hi, hi);
        if (mb <= -lo || mb >= lo) expect_same_sum(a, PFloat{mb, a.e});
        const int32_t sign = rng() & 1 ? 1 : -1;
        expect_same_sum(PFloat{sign * (lo + (near(rng) & 63)), a.e}, PFloat{-sign * (hi - (near(rng) & 63)), a.e - 1});
        const int32_t m_low = mb <= -lo || mb >= lo ? mb : lo;
        expect_same_sum(PFloat{a.m, PF_MIN_EXP + gap(rng)}, PFloat{m_low, PF_MIN_EXP + gap(rng)});
    }
}

void expect_same_quotient(PFloat a, PFloat b) {
    const PFloat want = pf_div(a, b), got = pf_div_normal(a, b);
    EXPECT_TRUE(want.m == got.m && want.e == got.e)
        << a.m << "*2^" << a.e << " over " << b.m << "*2^" << b.e << ": " << want.m << "*2^" << want.e << ", got "
        << got.m << "*2^" << got.e;
}

TEST(SbrPseudoFloat, NormalQuotientMatchesTheGeneralOne) {
    const int32_t lo = 1 << 29, hi = (1 << 30) - 1;
    // lo over hi and hi over lo give the smallest and largest quotients
    const std::vector<int32_t> mantissas = {lo, hi, lo + 1, hi - 1, 3 << 28, 759250125, 1073740750, 0x2AAAAAAB};
    std::vector<PFloat> edges = {PF_ZERO};
    for (int32_t m : mantissas)
        for (int32_t e : {0, -30, 31, PF_MIN_EXP / 2, PF_MIN_EXP / 2 - 1, -PF_MIN_EXP / 2 - 34}) {
            edges.push_back({m, e});
            edges.push_back({-m, e});
        }
    for (PFloat a : edges)
        for (PFloat b : edges) expect_same_quotient(a, b);
    std::mt19937 rng(29);
    std::uniform_int_distribution<int32_t> mant(lo, hi), exp(-200, 200);
    for (int i = 0; i < 400000 && !HasFailure(); ++i) {
        const PFloat a{rng() & 1 ? mant(rng) : -mant(rng), exp(rng)};
        expect_same_quotient(a, PFloat{rng() & 1 ? mant(rng) : -mant(rng), exp(rng)});
    }
}

}  // namespace
}  // namespace vedover
