// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <climits>

#include "common/arith.h"

namespace vedover {

// These tests pin the exact integer results of the fixed-point helpers at their edges: rounding
// direction, shift counts outside the normal range, and wrapping against saturation. Each helper
// is called on its own with literal values, so no state or order is involved.
TEST(Arith, MulQ28RoundsTowardMinusInfinity) {
    EXPECT_EQ(mul_q28(Q28_ONE, 12345), 12345);
    EXPECT_EQ(mul_q28(Q28_ONE / 2, 3), 1);
    // The exact product is -1.5, and rounding down gives -2 where truncation toward zero would
    // give -1.
    EXPECT_EQ(mul_q28(Q28_ONE / 2, -3), -2);
    EXPECT_EQ(mul_q28(0, INT32_MIN), 0);
}

TEST(Arith, GuardedShifts) {
    EXPECT_EQ(shr_guarded(100, 32), 0);
    // An oversized right shift keeps the sign, so a negative value ends at -1 and not at 0.
    EXPECT_EQ(shr_guarded(-100, 40), -1);
    EXPECT_EQ(shr_guarded(-5, 1), -3);
    EXPECT_EQ(shl_wrap(1, 31), INT32_MIN);
    EXPECT_EQ(shl_wrap(3, 32), 0);
    // A negative count shifts right: 4096 / 128 = 32.
    EXPECT_EQ(shift_signed(4096, -7), 32);
    EXPECT_EQ(wrap_add(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(wrap_neg(INT32_MIN), INT32_MIN);
    EXPECT_EQ(sat_add(INT32_MAX, 1), INT32_MAX);
    EXPECT_EQ(sat_add(INT32_MIN, -1), INT32_MIN);
}

// Half of the divisor is added before the shift: (3 + 1) >> 1 = 2, but (-3 + 1) >> 1 = -1.
TEST(Arith, RoundedProductShiftsRoundHalvesUpAndSaturate) {
    struct Case { int32_t a, b, s, out; };
    const Case cases[] = {
        {3, 1, 1, 2}, {-3, 1, 1, -1}, {5, 1, 2, 1}, {6, 1, 2, 2}, {-6, 1, 2, -1},
        {INT32_MAX, INT32_MAX, 62, 1}, {INT32_MIN, INT32_MIN, 62, 1}, {INT32_MIN, INT32_MAX, 62, -1},
        {1 << 20, 1 << 20, 8, INT32_MAX}, {-(1 << 20), 1 << 20, 8, INT32_MIN},
        {1 << 30, 3, 0, 3 << 29},    // below the range: shifts by 1
        {7, 7, 99, 0},               // above the range: shifts by 62
    };
    for (const Case &c : cases) EXPECT_EQ(mul_shr_round(c.a, c.b, c.s), c.out) << c.a << " " << c.b << " " << c.s;
    EXPECT_EQ(mulu_shr(0xFFFFFFFFu, 0xFFFFFFFFu, 32), 0xFFFFFFFEu);
    EXPECT_EQ(mulu_shr(3u << 30, 1u << 30, 31), 3u << 29);
}

TEST(Arith, PcmConversionRoundsAndSaturates) {
    struct Case { int32_t in; int16_t out; };
    const Case cases[] = {
        {1 << 14, 1}, {(1 << 14) - 1, 0}, {-(1 << 14), 0}, {-(1 << 14) - 1, -1},
        {1 << 30, 32767}, {-(1 << 30), -32768}, {INT32_MAX, 32767}, {INT32_MAX - 16000, 32767},
        {INT32_MIN, -32768}, {32767 << 15, 32767},
    };
    // INT32_MAX - 16000 plus the rounding half of 16384 would overflow 32 bits, so that case
    // checks that rounding still saturates.
    for (const Case &c : cases) EXPECT_EQ(pcm_from_q15(c.in), c.out) << c.in;
}

}  // namespace vedover
