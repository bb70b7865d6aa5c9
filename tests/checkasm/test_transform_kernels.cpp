// SPDX-License-Identifier: BSD-2-Clause
// The transform kernels of each vector path against the portable reference: complex
// products, the IMDCT pre-twiddle (alone and with the first FFT stage), the post-twiddle and
// every FFT stage geometry of the 64- and 512-point transforms, with the real twiddle tables
// and with arbitrary factors.
#include <gtest/gtest.h>

#include "checkasm/kernel_inputs.h"
#include "common/arith.h"
#include "filterbank/kernels.h"
#include "support/cpu_paths.h"
#include "tables/fft_tables.h"
#include "tables/window_tables.h"

namespace vedover::test {
namespace {

const Fill FILLS[] = {Fill::Random, Fill::Extreme, Fill::Mixed};
constexpr int ROUNDS = 10;

struct Stage {
    int n, p, m, l1, offset;  // offset: first twiddle entry of the stage in the table
};
// every stage the two plans run, in order
const Stage STAGES[] = {
    {512, 2, 256, 1, 0}, {512, 4, 64, 2, 256}, {512, 4, 16, 8, 448}, {512, 4, 4, 32, 496},
    {512, 4, 1, 128, 508}, {64, 4, 16, 1, 0}, {64, 4, 4, 4, 48}, {64, 4, 1, 16, 60},
};

const int32_t *table_of(int n) { return n == 512 ? FFT_TWIDDLES_512 : FFT_TWIDDLES_64; }
const int32_t *imdct_table_of(int n) { return n == 2048 ? IMDCT_TWIDDLES_2048 : IMDCT_TWIDDLES_256; }
// the rising half of the long (n 2048) or short window of the shape
std::vector<int32_t> window_of(int n, int shape) {
    const int32_t *table = WINDOW_TABLES[(n == 2048 ? 0 : 2) + shape];
    return {table, table + n / 2};
}

class TransformKernelsOnPath : public ::testing::TestWithParam<CpuPath> {
protected:
    const FilterbankKernels &ref = FILTERBANK_KERNELS_C;
    const FilterbankKernels &simd = filterbank_kernels_for(GetParam());
    std::mt19937 rng{777u + static_cast<uint32_t>(GetParam())};

    std::vector<int32_t> input(int count, Fill fill) { return make_input(static_cast<size_t>(count), fill, rng); }
    // IMDCT twiddles for n: any factors, with the entry that follows a table's points
    std::vector<int32_t> imdct_twiddles(int n, Fill fill) { return input(n / 2 + 2, fill); }
};

TEST_P(TransformKernelsOnPath, ComplexProducts) {
    for (Fill fill : FILLS)
        for (int points : {4, 64, 512})
            for (int r = 0; r < ROUNDS; ++r) {
                const auto a = input(2 * points, fill);
                const auto w = r % 2 == 0 ? std::vector<int32_t>(FFT_TWIDDLES_512, FFT_TWIDDLES_512 + 2 * points)
                                          : input(2 * points, fill);
                std::vector<int32_t> want(a.size()), got(a.size());
                ref.cmul_points(want.data(), a.data(), w.data(), points);
                simd.cmul_points(got.data(), a.data(), w.data(), points);
                ASSERT_TRUE(same_elements(want, got)) << points << " points";
                std::vector<int32_t> in_place = a;
                simd.cmul_points(in_place.data(), in_place.data(), w.data(), points);
                ASSERT_TRUE(same_elements(want, in_place)) << points << " points in place";
            }
}

TEST_P(TransformKernelsOnPath, PreTwiddle) {
    for (Fill fill : FILLS)
        for (int n : {256, 2048})
            for (int r = 0; r < ROUNDS; ++r) {
                const auto x = input(n / 2, fill);
                const auto w = imdct_twiddles(n, fill);
                std::vector<int32_t> want(static_cast<size_t>(n / 2)), got(want.size());
                ref.pre_twiddle(want.data(), x.data(), w.data(), n);
                simd.pre_twiddle(got.data(), x.data(), w.data(), n);
                ASSERT_TRUE(same_elements(want, got)) << "n " << n;
            }
}

// Against the reference's pre-twiddle followed by the plan's first stage, as fft_run has it, on
// the coefficients as they are and as a scaled block's (shifted right by its headroom bits,
// any count from 32 on leaving the sign).
TEST_P(TransformKernelsOnPath, PreTwiddleWithTheFirstFftStage) {
    for (int shift : {0, 1, 7, 31, 40})
    for (Fill fill : FILLS)
        for (int n : {256, 2048})
            for (int r = 0; r < ROUNDS; ++r) {
                const auto x = input(n / 2, fill);
                const auto w = imdct_twiddles(n, fill);
                const int32_t *fft_w = table_of(n / 4);
                std::vector<int32_t> scaled = x;
                for (int32_t &v : scaled) v = shr_guarded(v, shift);
                std::vector<int32_t> z(static_cast<size_t>(n / 2)), want(z.size()), got(z.size());
                ref.pre_twiddle(z.data(), scaled.data(), w.data(), n);
                if (n == 2048) {
                    ref.fft_pass2(256, 1, z.data(), want.data(), fft_w);
                } else {
                    ref.fft_pass4(16, 1, z.data(), want.data(), fft_w, fft_w + 32, fft_w + 64);
                }
                simd.pre_twiddle_first_stage(got.data(), x.data(), w.data(), n, fft_w, shift);
                ASSERT_TRUE(same_elements(want, got)) << "n " << n << " shift " << shift;
                ref.pre_twiddle_first_stage(got.data(), x.data(), w.data(), n, fft_w, shift);
                ASSERT_TRUE(same_elements(want, got)) << "reference, n " << n << " shift " << shift;
            }
}

TEST_P(TransformKernelsOnPath, PostTwiddleAndSpread) {
    for (Fill fill : FILLS)
        for (int n : {256, 2048})
            for (int r = 0; r < ROUNDS; ++r) {
                const auto z = input(n / 2, fill);
                const auto w = imdct_twiddles(n, fill);
                std::vector<int32_t> want(static_cast<size_t>(n)), got(want.size());
                ref.post_twiddle(want.data(), z.data(), w.data(), n);
                simd.post_twiddle(got.data(), z.data(), w.data(), n);
                ASSERT_TRUE(same_elements(want, got)) << "n " << n;
            }
}

// The windowed post-twiddle in both of the filterbank's layouts: a long block's samples beside
// the overlap it reads and replaces, and a short window assembled in place (its rising half
// added onto what is there, its falling half just behind), scaled and unscaled, the real
// window tables or any factors.
TEST_P(TransformKernelsOnPath, PostTwiddleWithTheWindows) {
    for (int headroom : {0, 2, 31})
        for (Fill fill : FILLS)
            for (int n : {256, 2048})
                for (int r = 0; r < ROUNDS; ++r) {
                    const int half = n / 2;
                    const auto z = input(half, fill);
                    const auto w = r % 2 == 0 ? std::vector<int32_t>(imdct_table_of(n), imdct_table_of(n) + half + 2)
                                              : imdct_twiddles(n, fill);
                    const auto rising = r % 2 == 0 ? window_of(n, 0) : input(half, fill);
                    const auto falling_rising = r % 2 == 0 ? window_of(n, 1) : input(half, fill);
                    const auto area = input(2 * n, fill);  // samples | overlap, or the short window's place
                    auto want = area, got = area;
                    if (r % 4 < 2) {  // long: samples from the overlap, which takes the falling half
                        ref.post_twiddle_window(want.data(), want.data() + n, want.data() + n, z.data(), w.data(),
                                                n, rising.data(), falling_rising.data(), headroom);
                        simd.post_twiddle_window(got.data(), got.data() + n, got.data() + n, z.data(), w.data(),
                                                 n, rising.data(), falling_rising.data(), headroom);
                    } else {  // short: in place, the falling half behind the rising one
                        ref.post_twiddle_window(want.data(), want.data(), want.data() + half, z.data(), w.data(), n,
                                                rising.data(), falling_rising.data(), headroom);
                        simd.post_twiddle_window(got.data(), got.data(), got.data() + half, z.data(), w.data(), n,
                                                 rising.data(), falling_rising.data(), headroom);
                    }
                    ASSERT_TRUE(same_elements(want, got)) << "n " << n << " headroom " << headroom << " round " << r;
                }
}

// The same with the window tables themselves (not copies of them), whose falling halves a
// vector path may take from tables of their own: each shape after each, scaled and unscaled,
// a long block's layout and a short window's.
TEST_P(TransformKernelsOnPath, PostTwiddleWithTheWindowTablesThemselves) {
    for (int headroom : {0, 3})
        for (int n : {256, 2048})
            for (int rising_shape : {0, 1})
                for (int falling_shape : {0, 1})
                    for (Fill fill : FILLS) {
                        const int half = n / 2;
                        const int32_t *rising = WINDOW_TABLES[(n == 2048 ? 0 : 2) + rising_shape];
                        const int32_t *falling_rising = WINDOW_TABLES[(n == 2048 ? 0 : 2) + falling_shape];
                        const auto z = input(half, fill);
                        const std::vector<int32_t> w(imdct_table_of(n), imdct_table_of(n) + half + 2);
                        const auto area = input(2 * n, fill);
                        auto want = area, got = area;
                        const bool long_layout = n == 2048;
                        int32_t *const falling_want = want.data() + (long_layout ? n : half);
                        int32_t *const falling_got = got.data() + (long_layout ? n : half);
                        ref.post_twiddle_window(want.data(), long_layout ? falling_want : want.data(), falling_want,
                                                z.data(), w.data(), n, rising, falling_rising, headroom);
                        simd.post_twiddle_window(got.data(), long_layout ? falling_got : got.data(), falling_got,
                                                 z.data(), w.data(), n, rising, falling_rising, headroom);
                        ASSERT_TRUE(same_elements(want, got)) << "n " << n << " headroom " << headroom << " shapes "
                                                              << rising_shape << falling_shape;
                    }
}

TEST_P(TransformKernelsOnPath, EveryFftStage) {
    for (const Stage &s : STAGES)
        for (Fill fill : FILLS)
            for (int r = 0; r < ROUNDS; ++r) {
                const auto in = input(2 * s.n, fill);
                // the real twiddles, or any factors at all in the blocks the stage reads
                std::vector<int32_t> w(table_of(s.n), table_of(s.n) + 2 * s.n);
                if (r % 2 == 1)
                    for (int i = 2 * s.offset; i < 2 * (s.offset + (s.p - 1) * s.m); ++i)
                        w[static_cast<size_t>(i)] = input(1, fill)[0];
                const int32_t *w1 = w.data() + 2 * s.offset;
                std::vector<int32_t> want(in.size()), got(in.size());
                if (s.p == 2) {
                    ref.fft_pass2(s.m, s.l1, in.data(), want.data(), w1);
                    simd.fft_pass2(s.m, s.l1, in.data(), got.data(), w1);
                } else if (s.m == 1) {
                    // the unit stage reads no twiddles: all of its entries are (2^28, 0)
                    ref.fft_pass4(s.m, s.l1, in.data(), want.data(), w1, w1 + 2, w1 + 4);
                    simd.fft_pass4(s.m, s.l1, in.data(), got.data(), w1, w1 + 2, w1 + 4);
                } else {
                    ref.fft_pass4(s.m, s.l1, in.data(), want.data(), w1, w1 + 2 * s.m, w1 + 4 * s.m);
                    simd.fft_pass4(s.m, s.l1, in.data(), got.data(), w1, w1 + 2 * s.m, w1 + 4 * s.m);
                }
                ASSERT_TRUE(same_elements(want, got)) << "n " << s.n << " radix " << s.p << " m " << s.m;
            }
}

INSTANTIATE_TEST_SUITE_P(Paths, TransformKernelsOnPath, ::testing::ValuesIn(runnable_cpu_paths()),
                         [](const auto &param_info) { return std::string(cpu_path_name(param_info.param)); });

}  // namespace
}  // namespace vedover::test
