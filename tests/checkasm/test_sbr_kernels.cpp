// SPDX-License-Identifier: BSD-2-Clause
// The SBR filterbank kernels of each vector path against the portable reference: realistic
// inputs (a slot of a bank fed with a loud signal), random 32-bit words and extreme values,
// whose 64-bit sums wrap and whose results saturate.
#include <gtest/gtest.h>

#include "checkasm/kernel_inputs.h"
#include "sbr/sbr_kernels.h"
#include "support/cpu_paths.h"

namespace vedover::test {
namespace {

const Fill FILLS[] = {Fill::Random, Fill::Extreme, Fill::Mixed};
constexpr int ROUNDS = 50;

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
};

TEST_P(SbrKernelsOnPath, AnalysisSlot) {
    for (int r = 0; r < ROUNDS; ++r)
        for (int kind = 0; kind < 4; ++kind) {
            const auto x = kind == 3 ? bounded_input(320, 30) : make_input(320, FILLS[kind], rng);
            for (int bands : {32, 13, 1}) {
                std::vector<int32_t> want(64), got(64, -1);
                ref.analysis_slot(x.data(), want.data(), bands);
                simd.analysis_slot(x.data(), got.data(), bands);
                ASSERT_TRUE(same_elements(want, got)) << "input kind " << kind << ", bands " << bands;
            }
        }
}

TEST_P(SbrKernelsOnPath, SynthesisTransform) {
    const int batch = SBR_SYNTHESIS_BATCH * 128;
    for (int r = 0; r < ROUNDS; ++r)
        for (int kind = 0; kind < 4; ++kind) {
            auto in = kind == 3 ? bounded_input(batch, 27) : make_input(batch, FILLS[kind], rng);
            const int bands = (r % 4 + 1) * 16;  // 16 to 64: the bands from there on are zero
            for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s)
                for (int j = 2 * bands; j < 128; ++j) in[128 * s + j] = 0;
            std::vector<int32_t> want(batch), got(batch, -1);
            ref.synthesis_transform(in.data(), want.data(), bands);
            simd.synthesis_transform(in.data(), got.data(), bands);
            ASSERT_TRUE(same_elements(want, got)) << "input kind " << kind << ", bands " << bands;
        }
}

TEST_P(SbrKernelsOnPath, SynthesisWindow) {
    for (int r = 0; r < ROUNDS; ++r)
        for (int kind = 0; kind < 4; ++kind) {
            const auto v = kind == 3 ? bounded_input(1280, 28) : make_input(1280, FILLS[kind], rng);
            std::vector<int32_t> want(64), got(64);
            ref.synthesis_window(v.data(), want.data());
            simd.synthesis_window(v.data(), got.data());
            ASSERT_TRUE(same_elements(want, got)) << "input kind " << kind;
        }
}

TEST_P(SbrKernelsOnPath, RecordIsThePathAsked) { EXPECT_STREQ(simd.name, GetParam() == CPU_PATH_C ? "c" : GetParam() >= CPU_PATH_AVX2 ? "avx2" : (cpu_path_name(GetParam())[0] == 'n' ? "neon" : "sse4.1")); }

INSTANTIATE_TEST_SUITE_P(Paths, SbrKernelsOnPath, ::testing::ValuesIn(runnable_cpu_paths()),
                         [](const auto &param_info) { return std::string(cpu_path_name(param_info.param)); });

}  // namespace
}  // namespace vedover::test
