// SPDX-License-Identifier: BSD-2-Clause
// The parametric stereo kernels of each vector path against the portable reference: random
// 32-bit words and extreme values (whose 64-bit sums wrap and whose results saturate), the
// hybrid filters of the tables and random ones, rotations, gains, all-pass links of each
// length and real matrices at full scale.
#include <gtest/gtest.h>

#include <cstring>

#include "checkasm/kernel_inputs.h"
#include "sbr/ps_kernels.h"
#include "support/cpu_paths.h"
#include "tables/ps_dsp_tables.h"

namespace vedover::test {
namespace {

const Fill FILLS[] = {Fill::Random, Fill::Extreme, Fill::Mixed};
constexpr int ROUNDS = 30;

template <typename T>
T filled(Fill fill, std::mt19937 &rng) {
    T value;
    const auto words = make_input(sizeof(T) / sizeof(int32_t), fill, rng);
    std::memcpy(&value, words.data(), sizeof(T));
    return value;
}

template <typename T>
std::vector<int32_t> words(const T &value) {
    std::vector<int32_t> v(sizeof(T) / sizeof(int32_t));
    std::memcpy(v.data(), &value, sizeof(T));
    return v;
}

class PsKernelsOnPath : public ::testing::TestWithParam<CpuPath> {
protected:
    const PsKernels &ref = PS_KERNELS_C;
    const PsKernels &simd = ps_kernels_for(GetParam());
    std::mt19937 rng{4242u + static_cast<uint32_t>(GetParam())};
};

TEST_P(PsKernelsOnPath, HybridFilterWithTheTablesAndRandomTaps) {
    const int32_t(*tables[])[13][2] = {PS_HYBRID_4, PS_HYBRID_8, PS_HYBRID_12};
    for (int r = 0; r < ROUNDS; ++r)
        for (Fill fill : FILLS) {
            const auto x = filled<PsSpan>(fill, rng);
            const auto random_taps = make_input(26, fill, rng);
            const int32_t(*taps[])[2] = {tables[r % 3][r % 4], reinterpret_cast<const int32_t(*)[2]>(random_taps.data())};
            for (const auto *g : taps) {
                PsBand want{}, got{};
                ref.hybrid_filter(x, g, want);
                simd.hybrid_filter(x, g, got);
                ASSERT_TRUE(same_elements(words(want), words(got))) << "round " << r;
            }
        }
}

TEST_P(PsKernelsOnPath, HybridHalves) {
    for (int r = 0; r < ROUNDS; ++r)
        for (Fill fill : FILLS) {
            const auto x = filled<PsSpan>(fill, rng);
            PsBand want_low{}, want_high{}, got_low{}, got_high{};
            ref.hybrid_halves(x, want_low, want_high);
            simd.hybrid_halves(x, got_low, got_high);
            ASSERT_TRUE(same_elements(words(want_low), words(got_low))) << "round " << r;
            ASSERT_TRUE(same_elements(words(want_high), words(got_high))) << "round " << r;
        }
}

TEST_P(PsKernelsOnPath, RotateAndScale) {
    for (int r = 0; r < ROUNDS; ++r)
        for (Fill fill : FILLS) {
            const auto x = filled<PsBand>(fill, rng);
            const auto g = make_input(2, fill, rng);
            const auto gain = make_input(PS_SLOTS, fill, rng);
            PsBand want{}, got{};
            ref.rotate(x, g.data(), want);
            simd.rotate(x, g.data(), got);
            ASSERT_TRUE(same_elements(words(want), words(got))) << "round " << r;
            ref.scale(want, gain.data());
            simd.scale(got, gain.data());
            ASSERT_TRUE(same_elements(words(want), words(got))) << "round " << r;
        }
}

TEST_P(PsKernelsOnPath, AllpassLinkOfEveryLength) {
    using Lanes = int32_t[2][PS_LANES];
    for (int r = 0; r < ROUNDS; ++r)
        for (Fill fill : FILLS)
            for (int32_t length : {3, 4, 5}) {
                const auto v = make_input(PS_SLOTS * 2 * PS_LANES, fill, rng);
                const auto w = make_input((PS_LINK_LENGTH + PS_SLOTS) * 2 * PS_LANES, fill, rng);
                const auto g = make_input(2 * PS_LANES, fill, rng), a = make_input(PS_LANES, fill, rng);
                auto want_v = v, got_v = v, want_w = w, got_w = w;
                const auto *factor = reinterpret_cast<const int32_t(*)[PS_LANES]>(g.data());
                ref.allpass_link(reinterpret_cast<Lanes *>(want_v.data()), reinterpret_cast<Lanes *>(want_w.data()), length,
                                 factor, a.data());
                simd.allpass_link(reinterpret_cast<Lanes *>(got_v.data()), reinterpret_cast<Lanes *>(got_w.data()), length,
                                  factor, a.data());
                ASSERT_TRUE(same_elements(want_v, got_v)) << "round " << r << ", length " << length;
                ASSERT_TRUE(same_elements(want_w, got_w)) << "round " << r << ", length " << length;
            }
}

TEST_P(PsKernelsOnPath, MixByRealMatrices) {
    for (int r = 0; r < ROUNDS; ++r)
        for (Fill fill : FILLS) {
            const auto x = filled<PsBand>(fill, rng), d = filled<PsBand>(fill, rng);
            const auto h = make_input(4 * PS_SLOTS, fill, rng);
            const auto *matrices = reinterpret_cast<const int32_t(*)[PS_SLOTS]>(h.data());
            PsBand want_l{}, want_r{}, got_l{}, got_r{};
            ref.mix_real(matrices, x, d, want_l, want_r);
            simd.mix_real(matrices, x, d, got_l, got_r);
            ASSERT_TRUE(same_elements(words(want_l), words(got_l))) << "round " << r;
            ASSERT_TRUE(same_elements(words(want_r), words(got_r))) << "round " << r;
        }
}

TEST_P(PsKernelsOnPath, RecordIsThePathAsked) {
    const bool x86 = cpu_path_name(GetParam())[0] != 'n';
    EXPECT_STREQ(simd.name, GetParam() == CPU_PATH_C ? "c" : !x86 ? "neon" : GetParam() >= CPU_PATH_AVX2 ? "avx2" : "sse4.1");
}

INSTANTIATE_TEST_SUITE_P(Paths, PsKernelsOnPath, ::testing::ValuesIn(runnable_cpu_paths()),
                         [](const auto &param_info) { return std::string(cpu_path_name(param_info.param)); });

}  // namespace
}  // namespace vedover::test
