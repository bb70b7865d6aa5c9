// SPDX-License-Identifier: BSD-2-Clause
// The SBR filterbank kernels of each vector path against the portable reference: realistic
// inputs (a slot of a bank fed with a loud signal), random 32-bit words and extreme values,
// whose 64-bit sums wrap, whose results saturate and which the modulations' working range
// holds; each slot of a batch its own kind of input, so that a lane mixed up with another
// shows.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>

#include "checkasm/kernel_inputs.h"
#include "sbr/sbr_kernels.h"
#include "sbr/sbr_qmf_fft.h"
#include "sbr/sbr_qmf_scalar.h"
#include "tables/sbr_qmf_tables.h"
#include "support/cpu_paths.h"

namespace vedover::test {
namespace {

const Fill FILLS[] = {Fill::Random, Fill::Extreme, Fill::Mixed};
constexpr int ROUNDS = 50;
constexpr int KINDS = 5;  // the three fills, a realistic signal, a full-scale tone in one band

class SbrKernelsOnPath : public ::testing::TestWithParam<CpuPath> {
protected:
    const SbrKernels &ref = SBR_KERNELS_C;
    const SbrKernels &simd = sbr_kernels_for(GetParam());
    std::mt19937 rng{777u + static_cast<uint32_t>(GetParam())};

    // a signal of the size a loud stream gives: core samples within +-2^30, subband samples
    // within +-2^27
    std::vector<int32_t> bounded_input(size_t n, int bits) {
        std::uniform_int_distribution<int32_t> any(-(1 << bits), (1 << bits) - 1);
        std::vector<int32_t> v(n);
        for (auto &x : v) x = any(rng);
        return v;
    }
    // all words at +-limit in the pattern that adds them up in one output (the largest sums)
    std::vector<int32_t> coherent_input(size_t n, int32_t limit) {
        std::vector<int32_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = ((i * 7 + i / 3) & 2) != 0 ? limit : -limit;
        return v;
    }
    std::vector<int32_t> input(int kind, size_t n, int bits) {
        if (kind < 3) return make_input(n, FILLS[kind], rng);
        if (kind == 3) return bounded_input(n, bits);
        return coherent_input(n, (rng() & 1) != 0 ? INT32_MAX : (1 << bits));
    }
    // a batch of `rows` rows of `size` words, row s of the kind (kind + s) % KINDS
    std::vector<int32_t> batch(int kind, int rows, size_t size, int bits) {
        std::vector<int32_t> all;
        for (int s = 0; s < rows; ++s) {
            const auto row = input((kind + s) % KINDS, size, bits);
            all.insert(all.end(), row.begin(), row.end());
        }
        return all;
    }
};

TEST_P(SbrKernelsOnPath, AnalysisWindow) {
    for (int r = 0; r < ROUNDS; ++r)
        for (int kind = 0; kind < KINDS; ++kind) {
            const auto x = input(kind, 320, 30);
            std::vector<int32_t> want(64), got(64, -1);
            ref.analysis_window(x.data(), want.data());
            simd.analysis_window(x.data(), got.data());
            ASSERT_TRUE(same_elements(want, got)) << "input kind " << kind;
        }
}

TEST_P(SbrKernelsOnPath, AnalysisTransform) {
    constexpr int B = SBR_ANALYSIS_BATCH;
    for (int r = 0; r < ROUNDS; ++r)
        for (int kind = 0; kind < KINDS; ++kind) {
            const auto u = batch(kind, B, 64, 28);
            for (int bands : {32, 31, 13, 1, 0}) {
                std::vector<int32_t> want(B * 64, -1), got(B * 64, -1);
                const int32_t *u_rows[B];
                int32_t *want_rows[B], *got_rows[B];
                for (int s = 0; s < B; ++s) {
                    u_rows[s] = u.data() + 64 * s;
                    want_rows[s] = want.data() + 64 * s;
                    got_rows[s] = got.data() + 64 * s;
                }
                ref.analysis_transform(u_rows, want_rows, bands);
                simd.analysis_transform(u_rows, got_rows, bands);
                ASSERT_TRUE(same_elements(want, got)) << "input kind " << kind << ", bands " << bands;
                for (int s = 0; s < B; ++s)
                    for (int i = 2 * bands; i < 64; ++i) ASSERT_EQ(want[64 * s + i], 0) << "bands " << bands;
            }
        }
}

TEST_P(SbrKernelsOnPath, SynthesisTransform) {
    constexpr int B = SBR_SYNTHESIS_BATCH;
    for (int r = 0; r < ROUNDS; ++r)
        for (int kind = 0; kind < KINDS; ++kind) {
            const auto in = batch(kind, B, 128, 27);
            // the rows out of order in one buffer, as the ring places them
            std::vector<int32_t> want(B * 128, -1), got(B * 128, -1);
            const int32_t *in_rows[B];
            int32_t *want_rows[B], *got_rows[B];
            for (int s = 0; s < B; ++s) {
                const int at = 128 * ((B - 1 - s + r) % B);
                in_rows[s] = in.data() + 128 * s;
                want_rows[s] = want.data() + at;
                got_rows[s] = got.data() + at;
            }
            ref.synthesis_transform(in_rows, want_rows);
            simd.synthesis_transform(in_rows, got_rows);
            ASSERT_TRUE(same_elements(want, got)) << "input kind " << kind;
        }
}

// Batches whose every slot is of one size, from quiet to loud: the vector paths' modulations
// without limits answer for the quiet ones and hand the loud ones on (where one slot of a
// lane group is loud, the whole group does), as the portable path does slot by slot.
TEST_P(SbrKernelsOnPath, TransformsOfBatchesFromQuietToLoud) {
    constexpr int B = SBR_SYNTHESIS_BATCH;
    static_assert(SBR_ANALYSIS_BATCH == B, "one batch size for both");
    for (int r = 0; r < 4; ++r)
        for (int bits = 20; bits <= 30; ++bits) {
            const auto in = bounded_input(B * 128, bits - 2);
            const auto u = bounded_input(B * 64, bits);
            std::vector<int32_t> want(B * 128, -1), got(B * 128, -1);
            const int32_t *in_rows[B], *u_rows[B];
            int32_t *want_rows[B], *got_rows[B];
            for (int s = 0; s < B; ++s) {
                in_rows[s] = in.data() + 128 * s, want_rows[s] = want.data() + 128 * s, got_rows[s] = got.data() + 128 * s;
                u_rows[s] = u.data() + 64 * s;
            }
            ref.synthesis_transform(in_rows, want_rows);
            simd.synthesis_transform(in_rows, got_rows);
            ASSERT_TRUE(same_elements(want, got)) << "synthesis, " << bits - 2 << " bits";
            for (int bands : {32, 23}) {
                std::fill(want.begin(), want.end(), -1), std::fill(got.begin(), got.end(), -1);
                for (int s = 0; s < B; ++s) want_rows[s] = want.data() + 64 * s, got_rows[s] = got.data() + 64 * s;
                ref.analysis_transform(u_rows, want_rows, bands);
                simd.analysis_transform(u_rows, got_rows, bands);
                ASSERT_TRUE(same_elements(want, got)) << "analysis, " << bits << " bits, bands " << bands;
            }
        }
}

TEST_P(SbrKernelsOnPath, SynthesisWindow) {
    for (int r = 0; r < ROUNDS; ++r)
        for (int kind = 0; kind < KINDS; ++kind) {
            const auto ring = input(kind, SBR_SYNTHESIS_RING, 28);
            // every place of the newest slot in the ring, those whose runs wrap among them
            const int32_t newest = 128 * ((r * KINDS + kind) % (SBR_SYNTHESIS_RING / 128));
            std::vector<int32_t> want(64), got(64, -1);
            ref.synthesis_window(ring.data(), newest, want.data());
            simd.synthesis_window(ring.data(), newest, got.data());
            ASSERT_TRUE(same_elements(want, got)) << "input kind " << kind << ", newest " << newest;
        }
}

// Each output's ten values at the window's signs and one size, so that its sum lands a few
// steps either side of where the result saturates: the vector paths round and saturate in
// registers, and the step where the rounded value first passes 32 bits is the one to get right.
TEST_P(SbrKernelsOnPath, SynthesisWindowAtTheSaturationEdge) {
    for (int sign : {1, -1})
        for (int64_t step = -3; step <= 3; ++step) {
            std::vector<int32_t> ring(SBR_SYNTHESIS_RING, 0);
            for (int n = 0; n < 64; ++n) {
                int64_t weight = 0;
                for (int i = 0; i < 10; ++i) weight += std::abs(int64_t{SBR_QMF_WINDOW[64 * i + n]});
                const int64_t edge = (int64_t{1} << 61) / weight + step;
                ASSERT_LT(edge, INT32_MAX) << "output " << n;
                for (int i = 0; i < 10; ++i) {
                    const int32_t c = SBR_QMF_WINDOW[64 * i + n];
                    ring[128 * i + (i % 2 == 0 ? 0 : 64) + n] = static_cast<int32_t>((c < 0 ? -sign : sign) * edge);
                }
            }
            std::vector<int32_t> want(64), got(64, -1);
            ref.synthesis_window(ring.data(), 0, want.data());
            simd.synthesis_window(ring.data(), 0, got.data());
            ASSERT_TRUE(same_elements(want, got)) << "sign " << sign << ", step " << step;
            if (step == 3) {
                for (int32_t w : want) EXPECT_EQ(w, sign > 0 ? INT32_MAX : INT32_MIN);
            }
        }
}

TEST_P(SbrKernelsOnPath, RecordIsThePathAsked) {
    const CpuPath path = GetParam();
    EXPECT_STREQ(simd.name, path == CPU_PATH_C        ? "c"
                            : path >= CPU_PATH_AVX512 ? "avx512"
                            : path >= CPU_PATH_AVX2   ? "avx2"
                                                      : (cpu_path_name(path)[0] == 'n' ? "neon" : "sse4.1"));
}

// The modulations run first without their limits and answer only where bounds show that no
// limit would have changed a value. Held here on the portable lanes against the limited forms:
// a tone that the FFT sums in phase (every pass at its largest growth) and random words, at
// sizes swept from well inside the bounds to past the first clipped value. Where the unlimited
// form answers, nothing was clipped and its bits are the limited form's; both answers occur.
// v rounded and clamped to 32 bits
int32_t word32(double v) { return static_cast<int32_t>(std::llround(std::fmin(std::fmax(v, -2147483648.0), 2147483647.0))); }

struct UnlimitedSweep {
    int answered = 0, declined = 0, clipped = 0;
};

// the words of a tone at FFT bin `bin` whose inputs to the FFT have size `size`: z_m =
// size e^(i (2 pi m bin/32 + phase)), divided by the twiddle that turns the input pair m
// into z_m (and clamped to 32 bits)
template <class Place>
void tone(double size, int bin, double phase, const std::complex<double> *turn, Place place) {
    for (int m = 0; m < 32; ++m) {
        const std::complex<double> z = std::polar(size, 2 * M_PI * m * bin / 32 + phase) / turn[m];
        place(m, word32(z.real()), word32(z.imag()));
    }
}

TEST(SbrModulationUnlimited, SynthesisAnswersOnlyWhereTheLimitsChangeNothing) {
    using qmf_fft::ScalarLanes;
    std::complex<double> turn[32];  // the first twiddle, doubled
    for (int m = 0; m < 32; ++m) turn[m] = 2.0 * std::polar(1.0, -M_PI * (8 * m + 1) / 512);
    std::mt19937 rng(4242);
    UnlimitedSweep sweep;
    for (int step = 0; step < 160; ++step) {
        const double size = std::ldexp(1.0, 20) * std::pow(2.0, step / 20.0);  // 2^20 .. 2^28
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<int32_t> in(128);
            if (kind < 3) {
                const int bin_a = (step * 7 + kind * 11) % 32, bin_b = kind == 0 ? bin_a : (bin_a + 5 * kind) % 32;
                // the pairs of the transforms of re and of im reversed (sbr/sbr_qmf_fft.h)
                tone(size, bin_a, 0.1 * kind, turn,
                     [&](int m, int32_t re, int32_t im) { in[4 * m] = re, in[126 - 4 * m] = im; });
                tone(size, bin_b, 0.3 * kind, turn,
                     [&](int m, int32_t re, int32_t im) { in[127 - 4 * m] = re, in[4 * m + 1] = im; });
            } else {
                std::uniform_real_distribution<double> any(-size, size);
                for (auto &w : in) w = word32(2 * any(rng));
            }
            std::vector<int32_t> fast(128, -1), limited(128, -2);
            const int32_t *in_rows[1] = {in.data()};
            int32_t *fast_rows[1] = {fast.data()}, *limited_rows[1] = {limited.data()};
            const bool answered = qmf_fft::synthesis_modulate_unlimited<ScalarLanes>(in_rows, fast_rows);
            const bool clipped = qmf_fft::synthesis_modulate<ScalarLanes>(in_rows, limited_rows, true);
            sweep.answered += answered, sweep.declined += !answered, sweep.clipped += clipped;
            if (!answered) continue;
            ASSERT_FALSE(clipped) << "size " << size << ", kind " << kind;
            ASSERT_TRUE(same_elements(limited, fast)) << "size " << size << ", kind " << kind;
        }
    }
    EXPECT_GT(sweep.answered, 100);
    EXPECT_GT(sweep.declined, 100);
    EXPECT_GT(sweep.clipped, 10);
}

TEST(SbrModulationUnlimited, AnalysisAnswersOnlyWhereTheLimitsChangeNothing) {
    using qmf_fft::ScalarLanes;
    constexpr int FINEST = SBR_ANALYSIS_SCALES - 1;
    std::complex<double> turn[32];  // the first twiddle at the finest scale
    for (int m = 0; m < 32; ++m) turn[m] = std::ldexp(1.0, FINEST - 4) * std::polar(1.0, M_PI * m / 32);
    std::mt19937 rng(2424);
    UnlimitedSweep sweep;
    for (int step = 0; step < 160; ++step) {
        const double size = std::ldexp(1.0, 20) * std::pow(2.0, step / 20.0);
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<int32_t> u(64);
            if (kind < 2) {
                tone(size, (step * 5 + kind * 13) % 32, 0.7 * kind, turn,
                     [&](int m, int32_t re, int32_t im) { u[2 * m] = re, u[2 * m + 1] = im; });
            } else {
                std::uniform_real_distribution<double> any(-size, size);
                for (auto &w : u) w = word32(4 * any(rng));
            }
            for (int bands : {32, 19}) {
                std::vector<int32_t> fast(64, -1), limited(64, -2);
                const int32_t *u_rows[1] = {u.data()};
                int32_t *fast_rows[1] = {fast.data()}, *limited_rows[1] = {limited.data()};
                const bool answered = qmf_fft::analysis_modulate_unlimited<ScalarLanes>(u_rows, fast_rows, bands);
                const bool clipped = qmf_fft::analysis_modulate<ScalarLanes>(u_rows, limited_rows, bands, FINEST);
                sweep.answered += answered, sweep.declined += !answered, sweep.clipped += clipped;
            if (!answered) continue;
                ASSERT_FALSE(clipped) << "size " << size << ", kind " << kind;
                ASSERT_TRUE(same_elements(limited, fast)) << "size " << size << ", kind " << kind;
            }
        }
    }
    EXPECT_GT(sweep.answered, 100);
    EXPECT_GT(sweep.declined, 100);
    EXPECT_GT(sweep.clipped, 10);
}

INSTANTIATE_TEST_SUITE_P(Paths, SbrKernelsOnPath, ::testing::ValuesIn(runnable_cpu_paths()),
                         [](const auto &param_info) { return std::string(cpu_path_name(param_info.param)); });

}  // namespace
}  // namespace vedover::test
