// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/arith.h"
#include "filterbank/fft.h"
#include "tables/fft_tables.h"

namespace vedover {
namespace {

// The transform is checked in two ways: bit for bit against a plain stage-by-stage reference that
// uses the same wrapping arithmetic, and within a tolerance against a double-precision DFT.
// ref_fft walks a plan's factor list and twiddles through ref_stage, while run calls the real code
// on a copy of the same data. Points are interleaved as real, imaginary, so point k sits at
// indices 2k and 2k + 1. The twiddle tables are also checked directly against the angles that the
// stages expect.
constexpr double PI = 3.14159265358979323846;

// Returns 2n integers for n complex points. The fixed seed makes a failure repeatable.
std::vector<int32_t> random_points(int n, uint32_t seed, int32_t limit) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> dist(-limit, limit);
    std::vector<int32_t> v(2 * static_cast<size_t>(n));
    for (auto &x : v) x = dist(rng);
    return v;
}

// Plain transcription of one stage: any radix p in {2, 4}, every product through the
// twiddle, sign as an integer factor.
void ref_stage(int p, int m, int l1, const int32_t *in, int32_t *out, const int32_t *w, int sign) {
    // Multiplies by the twiddle, or by its conjugate when sign is negative. The rounded product is
    // negated, not the twiddle, because mul_q28 rounds down: a product of 1.5 gives 1 and then -1,
    // whereas negating first would give -2. Bit-exact comparison depends on this.
    auto tw = [&](int32_t re, int32_t im, const int32_t *wq, int32_t *o) {
        const int32_t a = mul_q28(im, wq[1]), b = mul_q28(re, wq[1]);
        o[0] = wrap_sub(mul_q28(re, wq[0]), sign > 0 ? a : wrap_neg(a));
        o[1] = wrap_add(mul_q28(im, wq[0]), sign > 0 ? b : wrap_neg(b));
    };
    // Butterfly inputs lie m points apart inside group k, and outputs lie l1 * m points apart,
    // which reorders the data as the stages proceed. With p = 4, m = 4, l1 = 4, k = 1, j = 2 and i
    // = 0, point 4 * (2 + 4) = 24 is read and point 4 * (1 + 8) = 36 is written. Input and output
    // must therefore be separate arrays.
    for (int k = 0; k < l1; ++k) {
        for (int i = 0; i < m; ++i) {
            const int32_t *x[4];
            int32_t *y[4];
            for (int j = 0; j < p; ++j) {
                x[j] = in + 2 * (i + m * (j + p * k));
                y[j] = out + 2 * (i + m * (k + l1 * j));
            }
            if (p == 2) {
                y[0][0] = wrap_add(x[0][0], x[1][0]);
                y[0][1] = wrap_add(x[0][1], x[1][1]);
                // Only the difference is multiplied; the sum goes out as it is.
                tw(wrap_sub(x[0][0], x[1][0]), wrap_sub(x[0][1], x[1][1]), w + 2 * i, y[1]);
                continue;
            }
            const int32_t t1[2] = {wrap_sub(x[0][0], x[2][0]), wrap_sub(x[0][1], x[2][1])};
            const int32_t t2[2] = {wrap_add(x[0][0], x[2][0]), wrap_add(x[0][1], x[2][1])};
            const int32_t t3[2] = {wrap_add(x[1][0], x[3][0]), wrap_add(x[1][1], x[3][1])};
            // This is i * (x1 - x3), done by swapping the parts and changing one sign. The other
            // direction needs -i, hence the negation below.
            int32_t t4[2] = {wrap_sub(x[3][1], x[1][1]), wrap_sub(x[1][0], x[3][0])};
            if (sign < 0) t4[0] = wrap_neg(t4[0]), t4[1] = wrap_neg(t4[1]);
            y[0][0] = wrap_add(t2[0], t3[0]);
            y[0][1] = wrap_add(t2[1], t3[1]);
            // The stage's twiddles are three consecutive blocks of m entries, one each for outputs
            // 1, 2 and 3; output 0 has none.
            tw(wrap_add(t1[0], t4[0]), wrap_add(t1[1], t4[1]), w + 2 * i, y[1]);
            tw(wrap_sub(t2[0], t3[0]), wrap_sub(t2[1], t3[1]), w + 2 * (m + i), y[2]);
            tw(wrap_sub(t1[0], t4[0]), wrap_sub(t1[1], t4[1]), w + 2 * (2 * m + i), y[3]);
        }
    }
}

// The factor list holds the size, the number of stages and then the radices. For 64 points, m runs
// 16, 4, 1 while l1 runs 1, 4, 16, and the twiddle offsets are 0, 48 and 60.
std::vector<int32_t> ref_fft(const FftPlan &plan, std::vector<int32_t> data) {
    std::vector<int32_t> other(data.size());
    int l1 = 1, offset = 0;
    for (int s = 0; s < plan.factors[1]; ++s) {
        const int p = plan.factors[2 + s];
        const int m = plan.n / (l1 * p);
        ref_stage(p, m, l1, data.data(), other.data(), plan.twiddles + 2 * offset, 1);
        // After the swap the latest result is in data, whether the number of stages is odd or
        // even.
        data.swap(other);
        l1 *= p;
        offset += (p - 1) * m;
    }
    return data;
}

// fft_run works in place, so the by-value parameter keeps the caller's input intact for the
// reference.
std::vector<int32_t> run(int n, std::vector<int32_t> data) {
    fft_run(fft_plan(n), data.data());
    return data;
}

TEST(Fft, PlansAndFactorLists) {
    const std::vector<uint16_t> want64 = {64, 3, 4, 4, 4};
    const std::vector<uint16_t> want512 = {512, 5, 2, 4, 4, 4, 4};
    const FftPlan *p64 = &fft_plan(64);
    const FftPlan *p512 = &fft_plan(512);
    EXPECT_EQ(std::vector<uint16_t>(p64->factors, p64->factors + 5), want64);
    EXPECT_EQ(std::vector<uint16_t>(p512->factors, p512->factors + 7), want512);
    EXPECT_EQ(p64->n, 64);
    EXPECT_EQ(p512->n, 512);
    EXPECT_EQ(p64->twiddles, FFT_TWIDDLES_64);
    EXPECT_EQ(p512->twiddles, FFT_TWIDDLES_512);
    // the constant plans hold what the factorisation gives
    for (const FftPlan *p : {p64, p512}) {
        uint16_t factors[15] = {};
        fft_factorize(p->n, factors);
        // Compares the whole 15-entry array, so the unused tail of a constant plan must be zero as
        // well.
        EXPECT_EQ(0, std::memcmp(factors, p->factors, sizeof factors)) << p->n;
    }

    uint16_t f[15] = {};
    fft_factorize(2 * 3 * 4 * 5 * 7, f);  // 2 moves to the front; 5 and 7 follow 3 and 4
    EXPECT_EQ(std::vector<uint16_t>(f, f + 7), (std::vector<uint16_t>{840, 5, 2, 3, 4, 5, 7}));
}

// The impulse meets only the first twiddle of a block, exactly 2^28, and multiplying by that
// changes nothing. This is why exact equality can be required even at INT32_MIN and INT32_MAX.
TEST(Fft, ImpulseAtZeroIsFlatAndExact) {
    const int32_t values[][2] = {{0, 0}, {1, -1}, {123456789, -987654}, {INT32_MIN, INT32_MAX}};
    for (int n : {64, 512}) {
        for (const auto &v : values) {
            std::vector<int32_t> x(2 * static_cast<size_t>(n), 0);
            x[0] = v[0];
            x[1] = v[1];
            const auto y = run(n, x);
            for (int k = 0; k < n; ++k) {
                ASSERT_EQ(y[2 * k], v[0]) << "n " << n << " k " << k;
                ASSERT_EQ(y[2 * k + 1], v[1]) << "n " << n << " k " << k;
            }
        }
    }
}

TEST(Fft, PositiveExponentAndAccuracy) {
    for (int n : {64, 512}) {
        // x[1] = v: X[k] = v e^(+2 pi i k / n)
        const int32_t v = 1 << 24;
        std::vector<int32_t> x(2 * static_cast<size_t>(n), 0);
        x[2] = v;
        auto y = run(n, x);
        // The imaginary part of X[1] is v sin(2 pi / n), which is positive only if the exponent
        // is.
        EXPECT_GT(y[3], 0);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(y[2 * k], v * std::cos(2 * PI * k / n), 64) << n << " " << k;
            EXPECT_NEAR(y[2 * k + 1], v * std::sin(2 * PI * k / n), 64) << n << " " << k;
        }
        // random input against a double-precision DFT; the truncating products leave a bias
        // that the later stages gather into a few bins, hence the wide margin
        x = random_points(n, 7, 1 << 20);
        y = run(n, x);
        for (int k = 0; k < n; ++k) {
            double re = 0, im = 0;
            for (int j = 0; j < n; ++j) {
                const double a = 2 * PI * j * k / n;
                re += x[2 * j] * std::cos(a) - x[2 * j + 1] * std::sin(a);
                im += x[2 * j] * std::sin(a) + x[2 * j + 1] * std::cos(a);
            }
            EXPECT_NEAR(y[2 * k], re, 1024) << n << " " << k;
            EXPECT_NEAR(y[2 * k + 1], im, 1024) << n << " " << k;
        }
    }
}

TEST(Fft, MatchesPlainStagesBitForBit) {
    for (int n : {64, 512}) {
        for (int32_t limit : {1 << 20, INT32_MAX}) {  // the second wraps
            const auto x = random_points(n, 11, limit);
            EXPECT_EQ(run(n, x), ref_fft(fft_plan(n), x)) << n << " " << limit;
        }
    }
    // the other direction, stage by stage, including the multiply-free m = 1 stage
    struct Stage { int p, m, l1; const int32_t *w; };
    // (the last two with blocks whose first twiddle is not (2^28, 0), and m of no fixed instance)
    const Stage stages[] = {{2, 256, 1, FFT_TWIDDLES_512}, {4, 64, 2, FFT_TWIDDLES_512 + 2 * 256},
                            {4, 16, 1, FFT_TWIDDLES_64},   {4, 4, 4, FFT_TWIDDLES_64 + 2 * 48},
                            {4, 1, 16, FFT_TWIDDLES_64 + 2 * 60},
                            {4, 4, 8, FFT_TWIDDLES_512 + 2 * 7}, {4, 8, 2, FFT_TWIDDLES_512 + 2 * 300}};
    // fft_run is compared above with sign +1, so the passes are called directly here to cover -1.
    // Stages need not add up to a planned size: {4, 4, 8} works on 128 points.
    for (const Stage &s : stages) {
        const int n = s.p * s.m * s.l1;
        const auto x = random_points(n, 13, INT32_MAX);
        std::vector<int32_t> got(x.size()), want(x.size());
        if (s.p == 2) {
            fft_pass2(s.m, s.l1, x.data(), got.data(), s.w, -1);
        } else {
            // The three pointers are the starts of the consecutive twiddle blocks that ref_stage
            // finds from w alone.
            fft_pass4(s.m, s.l1, x.data(), got.data(), s.w, s.w + 2 * s.m, s.w + 4 * s.m, -1);
        }
        ref_stage(s.p, s.m, s.l1, x.data(), want.data(), s.w, -1);
        EXPECT_EQ(got, want) << "p " << s.p << " m " << s.m;
    }
}

TEST(Fft, IgnoresWhatTheSharedWorkArrayHolds) {
    const auto a = random_points(64, 3, 1 << 24);
    // Leaves large values from a longer transform behind, so a 64-point run that read old work
    // data would differ from the reference or from its own repeat.
    run(512, random_points(512, 5, INT32_MAX));
    const auto first = run(64, a);
    const auto again = run(64, a);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, ref_fft(fft_plan(64), a));
}

// Entry 24 of the 64-point table is in the first stage's second block, at i = 8, so its angle is 2
// pi * 8 * 2 / 64, a quarter turn. The stored -11 in place of zero shows why the rule below is
// checked with a tolerance.
TEST(FftTables, TellingEntriesAndRule) {
    struct Entry { const int32_t *table; int index; int32_t re, im; };
    const Entry entries[] = {
        {FFT_TWIDDLES_64, 1, 267142864, 26311276},  {FFT_TWIDDLES_64, 24, -11, 268435456},
        {FFT_TWIDDLES_64, 63, 3, -268435456},       {FFT_TWIDDLES_512, 1, 268415248, 3294116},
        {FFT_TWIDDLES_512, 128, -11, 268435456},
    };
    for (const Entry &e : entries) {
        EXPECT_EQ(e.table[2 * e.index], e.re) << e.index;
        EXPECT_EQ(e.table[2 * e.index + 1], e.im) << e.index;
    }
    // every block against the angle its position stands for (single precision: near, not equal)
    for (int n : {64, 512}) {
        const FftPlan &plan = fft_plan(n);
        int l1 = 1, idx = 0;
        for (int s = 0; s < plan.factors[1]; ++s) {
            const int p = plan.factors[2 + s], m = n / (l1 * p);
            for (int j = 1; j < p; ++j) {
                // idx is not reset between blocks or stages, so it follows the table in the order
                // the transform consumes it.
                for (int i = 0; i < m; ++i, ++idx) {
                    const double theta = 2 * PI * i * j * l1 / n;
                    EXPECT_NEAR(plan.twiddles[2 * idx], std::cos(theta) * 268435456.0, 128);
                    EXPECT_NEAR(plan.twiddles[2 * idx + 1], std::sin(theta) * 268435456.0, 128);
                }
            }
            l1 *= p;
        }
        // The stages together use n - 1 twiddles: 48 + 12 + 3 = 63 for 64 points.
        EXPECT_EQ(idx, n - 1);
    }
}

}  // namespace
}  // namespace vedover
