// SPDX-License-Identifier: BSD-2-Clause
// The SBR filterbank kernels of each vector path against the portable reference: realistic
// inputs (a slot of a bank fed with a loud signal), random 32-bit words and extreme values,
// whose 64-bit sums wrap, whose results saturate and which the modulations' working range
// holds; each slot of a batch its own kind of input, so that a lane mixed up with another
// shows.
#include <gtest/gtest.h>

#include <cstdlib>

#include "checkasm/kernel_inputs.h"
#include "sbr/sbr_kernels.h"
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

TEST_P(SbrKernelsOnPath, RecordIsThePathAsked) { EXPECT_STREQ(simd.name, GetParam() == CPU_PATH_C ? "c" : GetParam() >= CPU_PATH_AVX2 ? "avx2" : (cpu_path_name(GetParam())[0] == 'n' ? "neon" : "sse4.1")); }

INSTANTIATE_TEST_SUITE_P(Paths, SbrKernelsOnPath, ::testing::ValuesIn(runnable_cpu_paths()),
                         [](const auto &param_info) { return std::string(cpu_path_name(param_info.param)); });

}  // namespace
}  // namespace vedover::test
