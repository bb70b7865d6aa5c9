// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tables/window_tables.h"

namespace vedover {
namespace {

// Checks the rising halves of the sine and KBD windows, stored as Q28 integers, against formulas
// evaluated in double precision. A few exact entries and the order of the pointer table are pinned
// first; then each entry is compared with its formula and with its predecessor.
constexpr double PI = 3.14159265358979323846;

// Polynomial approximation of the modified Bessel function I0 in two ranges, with the exponential
// growth factored out above 3.75.
double bessel_i0(double x) {
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return 1 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 +
               t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    }
    const double t = 3.75 / x;
    return std::exp(x) / std::sqrt(x) *
           (0.39894228 + t * (0.01328592 + t * (0.00225319 + t * (-0.00157565 +
            t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 +
            t * (-0.01647633 + t * 0.00392377))))))));
}

// Square root of the running kernel sum over the total. The kernel has one point more than the
// window, so the last entry stays below 1, and its symmetry makes w[n]^2 + w[N/2 - 1 - n]^2 equal
// 1.
std::vector<double> kbd(int n_total, double alpha) {
    const double q = n_total / 4.0;
    std::vector<double> kernel(n_total / 2 + 1), w(n_total / 2);
    double total = 0;
    for (size_t p = 0; p < kernel.size(); ++p) {
        // r runs from -1 to 1, so the root's argument reaches 0 at both ends and never goes
        // negative.
        const double r = (static_cast<double>(p) - q) / q;
        kernel[p] = bessel_i0(PI * alpha * std::sqrt(1 - r * r));
        total += kernel[p];
    }
    double running = 0;
    for (size_t n = 0; n < w.size(); ++n) {
        running += kernel[n];
        w[n] = std::sqrt(running / total);
    }
    return w;
}

TEST(WindowTables, TellingEntries) {
    EXPECT_EQ(SINE_LONG[0], 205887);
    EXPECT_EQ(SINE_LONG[1023], 268435377);
    EXPECT_EQ(SINE_SHORT[0], 1647088);
    EXPECT_EQ(KBD_LONG[0], 78533);
    EXPECT_EQ(KBD_LONG[1023], 268435444);
    EXPECT_EQ(KBD_SHORT[0], 11756);
    EXPECT_EQ(KBD_SHORT[127], 268435455);
    const int32_t *order[4] = {SINE_LONG, KBD_LONG, SINE_SHORT, KBD_SHORT};
    // Compares addresses, not contents: the index is the shape, plus 2 for the short windows.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(WINDOW_TABLES[i], order[i]);
}

TEST(WindowTables, FollowTheirFormulas) {
    struct Case { const int32_t *table; int n_total; bool is_kbd; double alpha; };
    const Case cases[] = {{SINE_LONG, 2048, false, 0}, {KBD_LONG, 2048, true, 4},
                          {SINE_SHORT, 256, false, 0}, {KBD_SHORT, 256, true, 6}};
    for (const Case &c : cases) {
        const auto k = c.is_kbd ? kbd(c.n_total, c.alpha) : std::vector<double>();
        for (int n = 0; n < c.n_total / 2; ++n) {
            const double w = c.is_kbd ? k[n] : std::sin(PI * (n + 0.5) / c.n_total);
            // One unit of Q28 is allowed, so rounding and truncation both pass: SINE_LONG[0] is
            // about 205887.4 by formula and 205887 in the table.
            ASSERT_LE(std::abs(c.table[n] - w * 268435456.0), 1.0) << c.n_total << " " << n;
            if (n > 0) {
                // Strict growth also catches a repeated or swapped neighbour that the tolerance
                // could let through where the window is nearly flat.
                ASSERT_GT(c.table[n], c.table[n - 1]) << c.n_total << " " << n;
            }
        }
    }
}

}  // namespace
}  // namespace vedover
