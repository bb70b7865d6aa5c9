// SPDX-License-Identifier: BSD-2-Clause
// The transient detector's pseudo-float steps for operands at or above zero give exactly what
// the general operations give: on the edges (zero, equal values, a rounding that carries into
// a new bit, the widest distance kept and the first one dropped, a remainder shifted out of
// the subtrahend) and on many random pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sbr/ps_pfloat.h"

namespace vedover {
namespace {

bool same(PFloat a, PFloat b) { return a.m == b.m && a.e == b.e; }

// both orders of each pair go through every step; pf_sub_nonneg takes the larger first
void expect_same_steps(PFloat a, PFloat b) {
    SCOPED_TRACE(testing::Message() << a.m << "*2^" << a.e << ", " << b.m << "*2^" << b.e);
    EXPECT_TRUE(same(pf_add_nonneg(a, b), pf_add(a, b)));
    EXPECT_TRUE(same(pf_mul_nonneg(a, b), pf_mul(a, b)));
    EXPECT_EQ(pf_at_least_nonneg(a, b), pf_order(a, b) >= 0);
    if (pf_order(a, b) >= 0)
        EXPECT_TRUE(same(pf_sub_nonneg(a, b), pf_sub(a, b)));
    else
        EXPECT_TRUE(same(pf_sub_nonneg(b, a), pf_sub(b, a)));
}

TEST(PsPseudoFloat, NonNegativeStepsMatchTheGeneralOnes) {
    const int32_t lo = 1 << 29, hi = (1 << 30) - 1;
    const std::vector<PFloat> edges = {
        PF_ZERO,          {lo, 0},          {hi, 0},        {lo, 40},        {lo, 41},
        {hi, -40},        {hi, -41},        {lo + 1, 7},    {lo + 3, 1},     {hi, 1},
        {822414410, -30}, {805306368, -29}, {lo, -100001},  {hi, -100050},   {lo + 12345, -5},
    };
    for (PFloat a : edges)
        for (PFloat b : edges) expect_same_steps(a, b);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> mant(lo, hi), exp(-45, 45);
    for (int32_t k = 0; k < 20000; ++k) expect_same_steps({mant(rng), exp(rng)}, {mant(rng), exp(rng)});
}

TEST(PsPseudoFloat, FromNonNegativeMatchesFromInt64) {
    const std::vector<uint64_t> values = {0,        1,
                                          3,        (uint64_t{1} << 29) - 1,
                                          uint64_t{1} << 29, (uint64_t{1} << 30) - 1,
                                          (uint64_t{1} << 31) - 1, (uint64_t{1} << 62) - 1,
                                          uint64_t{1} << 62, (uint64_t{1} << 63) - 1};
    for (uint64_t v : values) {
        SCOPED_TRACE(v);
        EXPECT_TRUE(same(pf_from_nonneg(v, 3), pf_from_int64(static_cast<int64_t>(v), 3)));
    }
}

}  // namespace
}  // namespace vedover
