// SPDX-License-Identifier: BSD-2-Clause
// The gain and limiter steps for operands at or above zero give exactly what the general
// operations give: on the edges (a rounding that carries into a new bit, the top bit in
// either of its two places, the widest exponent distance kept and the first one dropped,
// results that fall below the smallest exponent, odd and even exponents of a root), on
// operands that take the general path (zero, negative, not normalised) and on many random
// pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sbr/sbr_gain_pfloat.h"

namespace vedover {
namespace {

bool same(PFloat a, PFloat b) { return a.m == b.m && a.e == b.e; }

void expect_same_steps(PFloat a, PFloat b) {
    SCOPED_TRACE(testing::Message() << a.m << "*2^" << a.e << ", " << b.m << "*2^" << b.e);
    EXPECT_TRUE(same(pf_add_pos(a, b), pf_add(a, b)));
    EXPECT_TRUE(same(pf_mul_pos(a, b), pf_mul(a, b)));
    EXPECT_TRUE(same(pf_div_pos(a, b), pf_div(a, b)));
    // the general root takes mantissas below 2^30 only (its widened value must stay below 2^63)
    if (a.m < (1 << 30)) {
        EXPECT_TRUE(same(pf_sqrt_pos(a), pf_sqrt(a)));
    }
}

TEST(SbrGainPseudoFloat, StepsMatchTheGeneralOnes) {
    const int32_t lo = 1 << 29, hi = (1 << 30) - 1;
    const std::vector<PFloat> edges = {
        PF_ZERO,     {lo, 0},          {hi, 0},         {lo, 40},       {lo, 41},     {hi, -40},
        {hi, -41},   {lo + 1, 7},      {hi - 1, 1},     {759250125, -29}, {1701927611 / 2, -29},
        {lo, -5000}, {hi, -5001},      {lo, -9980},     {-lo, 3},       {-hi, -2},    {12345, 4},
        {1 << 30, 0}, {INT32_MAX, -31}, {lo + 12345, -5},
    };
    for (PFloat a : edges)
        for (PFloat b : edges) expect_same_steps(a, b);
    std::mt19937 rng(17);
    std::uniform_int_distribution<int32_t> mant(lo, hi), exp(-45, 45);
    for (int32_t k = 0; k < 100000; ++k) expect_same_steps({mant(rng), exp(rng)}, {mant(rng), exp(rng)});
}

// Products and sums at the rounding edges: the mantissas whose product or sum lies half a
// unit below the next power of two carry into a new bit.
TEST(SbrGainPseudoFloat, RoundingThatCarriesMatches) {
    const int32_t hi = (1 << 30) - 1;
    for (int32_t d = 0; d < 64; ++d) {
        expect_same_steps({hi - d, 0}, {hi, 0});
        expect_same_steps({hi - d, 0}, {hi - d, -1});
        expect_same_steps({hi, 0}, {(1 << 29) + d, -30});
        expect_same_steps({(1 << 29) + d, 0}, {(1 << 29) + d, 0});
        // the widest and narrowest quotients, roots at both ends of either parity
        expect_same_steps({hi - d, 1}, {(1 << 29) + d, 0});
        expect_same_steps({(1 << 29) + d, -1}, {hi - d, 0});
    }
}

// Every root of mantissas near the ends of the range and of squares (where the rounding of a
// root turns), with either parity of the exponent.
TEST(SbrGainPseudoFloat, RootsMatchNearSquares) {
    for (int32_t e = -3; e <= 2; ++e) {
        for (int32_t d = 0; d < 4096; ++d) {
            for (int32_t m : {(1 << 29) + d, (1 << 30) - 1 - d}) {
                SCOPED_TRACE(testing::Message() << m << "*2^" << e);
                EXPECT_TRUE(same(pf_sqrt_pos({m, e}), pf_sqrt({m, e})));
            }
        }
        for (int64_t r = 23171; r < 32768; r += 97)  // r^2 sweeps the mantissa range
            for (int64_t d = -2; d <= 2; ++d) {
                const int32_t m = static_cast<int32_t>(r * r + d);
                if (!pf_normalised(m)) continue;
                EXPECT_TRUE(same(pf_sqrt_pos({m, e}), pf_sqrt({m, e})));
            }
    }
}

}  // namespace
}  // namespace vedover
