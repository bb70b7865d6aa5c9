// SPDX-License-Identifier: BSD-2-Clause
// The prediction's product of operands in the normal form gives exactly what pf_mul gives: on
// the edges (zero, the smallest and largest mantissas of either sign, products that carry into
// a new bit in the rounding, results at the exponent below which values are zero) and on many
// random pairs.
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

}  // namespace
}  // namespace vedover
