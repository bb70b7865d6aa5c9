// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/arith.h"
#include "filterbank/fft.h"
#include "filterbank/imdct.h"
#include "tables/fft_tables.h"

namespace vedover {
namespace {

// Checks the in-place integer IMDCT at 256 and 2048 points from three sides: its twiddle tables,
// properties of its output, and two references. One reference is the cosine sum in double
// precision, compared within a tolerance. The other, plain_imdct, takes twiddles and FFT from the
// same plan as the library and must agree bit for bit, so it tests the data flow rather than the
// tables. The tables are tied separately to the seed rotation and to cosine and sine.
constexpr double PI = 3.14159265358979323846;

// Takes the data by value, so the in-place transform works on a copy and a caller can reuse its
// input for a reference.
std::vector<int32_t> run(int n, std::vector<int32_t> data) {
    imdct(data.data(), n);
    return data;
}

// Fills only the n / 2 coefficients; the upper half stays zero and is there because the transform
// writes n outputs into the same buffer. A limit of INT32_MAX is allowed, since its negation still
// fits.
std::vector<int32_t> random_input(int n, uint32_t seed, int32_t limit) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> dist(-limit, limit);
    std::vector<int32_t> v(static_cast<size_t>(n), 0);
    for (int k = 0; k < n / 2; ++k) v[k] = dist(rng);
    return v;
}

// y[n] = sum_k X[k] cos(2 pi / N (n + n0) (k + 1/2)), n0 = (N/2 + 1) / 2
double formula(const std::vector<int32_t> &x, int n_total, int n) {
    const double n0 = (n_total / 2.0 + 1.0) / 2.0;
    double sum = 0;
    for (int k = 0; k < n_total / 2; ++k) {
        if (x[k] != 0) sum += x[k] * std::cos(2 * PI / n_total * (n + n0) * (k + 0.5));
    }
    return sum;
}

// The constant twiddles are the values of the Q28 rotation from the seeds, run here with the
// library's own arithmetic, truncation errors included.
TEST(Imdct, TwiddlesAreTheRotationFromTheSeeds) {
    for (int row = 0; row < 2; ++row) {
        const ImdctPlan &plan = imdct_plan(row == 0 ? 2048 : 256);
        const int32_t *seed = IMDCT_SEEDS[row];
        int32_t c = seed[3];
        int32_t s = seed[4];
        for (int k = 0; k < plan.n / 4; ++k) {
            ASSERT_EQ(plan.twiddles[2 * k], wrap_neg(mul_q28(c, seed[0]))) << plan.n << " " << k;
            ASSERT_EQ(plan.twiddles[2 * k + 1], wrap_neg(mul_q28(s, seed[0]))) << plan.n << " " << k;
            // The sine update needs the old cosine, so the new one waits in c_new; assigning c
            // first would feed a half-advanced pair into the next line and drift from the table.
            const int32_t c_new = wrap_sub(mul_q28(c, seed[1]), mul_q28(s, seed[2]));
            s = wrap_add(mul_q28(s, seed[1]), mul_q28(c, seed[2]));
            c = c_new;
        }
        EXPECT_EQ(plan.fft->n, plan.n / 4);
    }
    // Repeated calls return the same plan object, and a size of 1000 gets the 2048 plan rather
    // than a failure.
    EXPECT_EQ(&imdct_plan(256), &imdct_plan(256));
    EXPECT_EQ(imdct_plan(1000).n, 2048);
}

TEST(Imdct, TwiddlesStartAtTheNegatedSeed) {
    const ImdctPlan *plans[2] = {&imdct_plan(2048), &imdct_plan(256)};
    for (int row = 0; row < 2; ++row) {
        const ImdctPlan &plan = *plans[row];
        EXPECT_EQ(plan.twiddles[0], -IMDCT_SEEDS[row][3]);
        EXPECT_EQ(plan.twiddles[1], -IMDCT_SEEDS[row][4]);
        for (int k = 0; k < plan.n / 4; ++k) {
            // Entry k is the negated cosine and sine of 2 pi (k + 1/8) / N. The tolerance of 1024
            // in Q28 is about 3.8e-6, which leaves room for the error the rotation gathers over up
            // to 512 steps.
            const double a = 2 * PI * (k + 0.125) / plan.n;
            ASSERT_NEAR(plan.twiddles[2 * k], -std::cos(a) * 268435456.0, 1024) << k;
            ASSERT_NEAR(plan.twiddles[2 * k + 1], -std::sin(a) * 268435456.0, 1024) << k;
        }
    }
}

TEST(Imdct, ZeroInZeroOut) {
    for (int n : {256, 2048}) {
        EXPECT_EQ(run(n, std::vector<int32_t>(n, 0)), std::vector<int32_t>(n, 0)) << n;
    }
}

TEST(Imdct, OutputSymmetriesAreExact) {
    for (int n : {256, 2048}) {
        const auto y = run(n, random_input(n, 21, 1 << 24));
        const int n2 = n / 2;
        for (int i = 0; i < n2; ++i) {
            // The first half is odd about its middle and the second half even about its own: for n
            // = 256, y[127] = -y[0] and y[255] = y[128]. Equality is exact because each mirrored
            // pair comes from one FFT value, negated or not.
            ASSERT_EQ(y[n2 - 1 - i], -y[i]) << n << " " << i;
            ASSERT_EQ(y[3 * n2 - 1 - (n2 + i)], y[n2 + i]) << n << " " << i;
        }
    }
}

// The buffer's upper half is output space only, so full-range noise left there must not change a
// single result bit.
TEST(Imdct, UpperHalfOfTheInputIsNotRead) {
    for (int n : {256, 2048}) {
        const auto clean = random_input(n, 31, 1 << 20);
        auto dirty = clean;
        std::mt19937 rng(5);
        for (int i = n / 2; i < n; ++i) dirty[i] = static_cast<int32_t>(rng());
        EXPECT_EQ(run(n, clean), run(n, dirty)) << n;
    }
}

TEST(Imdct, MatchesTheFormulaWithGainOne) {
    struct Case { int n; int k0; int32_t v; };
    // Single coefficients at the first, last and an inner index, with both signs. The allowed
    // error is a fixed 16 plus a part that grows with the level, about 18 for 1 << 20.
    const Case cases[] = {{256, 0, 1 << 20},    {256, 37, -(1 << 22)}, {256, 127, 1 << 18},
                          {2048, 0, 1 << 20},   {2048, 513, 1 << 16},  {2048, 1023, -(1 << 20)}};
    for (const Case &c : cases) {
        std::vector<int32_t> x(static_cast<size_t>(c.n), 0);
        x[c.k0] = c.v;
        const auto y = run(c.n, x);
        for (int i = 0; i < c.n; ++i) {
            ASSERT_NEAR(y[i], formula(x, c.n, i), 16 + std::abs(c.v) * 2e-6)
                << "N " << c.n << " k0 " << c.k0 << " n " << i;
        }
    }
    for (int n : {256, 2048}) {  // every coefficient at once
        const auto x = random_input(n, 41, 1 << 16);
        const auto y = run(n, x);
        // Each formula call sums n / 2 cosines, so a third of the outputs is checked; a step of 3
        // still visits even and odd positions.
        for (int i = 0; i < n; i += 3) ASSERT_NEAR(y[i], formula(x, n, i), 1024) << n << " " << i;
    }
}

// The plain transform, one pass per step: pre-twiddle, FFT, post-twiddle in place, then the
// spread of the N/4 points over the N outputs.
std::vector<int32_t> plain_imdct(int n, const std::vector<int32_t> &x) {
    const ImdctPlan &plan = imdct_plan(n);
    const int32_t *w = plan.twiddles;
    const int n2 = n / 2, n4 = n / 4, n8 = n / 8;
    std::vector<int32_t> z(static_cast<size_t>(n2));
    for (int k = 0; k < n4; ++k) {
        // Even coefficients are taken upwards and odd ones downwards, so each input is used once:
        // for n = 256, k = 0 pairs x[0] with x[127]. The pair is multiplied as b + i a by the
        // twiddle.
        const int32_t a = x[2 * k], b = x[n2 - 1 - 2 * k];
        z[2 * k] = wrap_sub(mul_q28(b, w[2 * k]), mul_q28(a, w[2 * k + 1]));
        z[2 * k + 1] = wrap_add(mul_q28(b, w[2 * k + 1]), mul_q28(a, w[2 * k]));
    }
    fft_run(*plan.fft, z.data());
    for (int k = 0; k < n4; ++k) {
        // Both parts are copied out first, because the first store overwrites the real part that
        // the second still needs.
        const int32_t zr = z[2 * k], zi = z[2 * k + 1];
        z[2 * k] = wrap_sub(mul_q28(zr, w[2 * k]), mul_q28(zi, w[2 * k + 1]));
        z[2 * k + 1] = wrap_add(mul_q28(zr, w[2 * k + 1]), mul_q28(zi, w[2 * k]));
    }
    std::vector<int32_t> y(static_cast<size_t>(n));
    for (int k = 0; k < n8; ++k) {
        // Each pass writes eight outputs from four complex points, two walking inwards from the
        // ends and two outwards from the middle. For n = 256, k = 0 reads points 0, 63, 64 and 31
        // and sets y[0], y[1], y[64], y[65], y[128], y[129], y[192] and y[193].
        const int32_t *lo = &z[2 * k], *hi = &z[2 * (n4 - 1 - k)];
        const int32_t *up = &z[2 * (n8 + k)], *dn = &z[2 * (n8 - 1 - k)];
        y[2 * k] = up[1];
        y[2 * k + 1] = wrap_neg(dn[0]);
        y[n4 + 2 * k] = lo[0];
        y[n4 + 2 * k + 1] = wrap_neg(hi[1]);
        y[n2 + 2 * k] = up[0];
        y[n2 + 2 * k + 1] = wrap_neg(dn[1]);
        y[n2 + n4 + 2 * k] = wrap_neg(lo[1]);
        y[n2 + n4 + 2 * k + 1] = hi[0];
    }
    return y;
}

// The fused post-twiddle and spread give the plain passes' outputs bit for bit, also where
// the sums wrap.
TEST(Imdct, MatchesThePlainPassesBitForBit) {
    for (int n : {256, 2048}) {
        // The INT32_MAX case drives the sums past 32 bits, so both sides must wrap at the same
        // places.
        for (int32_t limit : {1 << 20, INT32_MAX}) {
            const auto x = random_input(n, 51, limit);
            EXPECT_EQ(run(n, x), plain_imdct(n, x)) << n << " " << limit;
        }
    }
}

}  // namespace
}  // namespace vedover
